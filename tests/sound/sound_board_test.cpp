// Sound board: loading, the 68000 memory map and sample banking, MIDI pacing, timed bytes,
// mixing and clamping, scripted starts, and a small 68000 sound program end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/m68000.h"
#include "sound/sound_board.h"

namespace fs = std::filesystem;

namespace {

// Follows the folder in the expected error text, hence the leading slash: load is expected to
// report dir + kMissing.
const std::string kMissing =
    std::string("/snd_prog.bin or snd_samples.bin missing or the wrong size") + plat::kSetFolderHint;

// A fresh folder of the running test's own (test processes may run side by side).
std::string scratch(const std::string& name) {
  // The running test's name and the caller's name both go into the path, so the cases of one test
  // get separate folders.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path p = fs::path(OSTREL_TEST_BIN) / "sound_board_scratch" / test / name;
  // Clears what an earlier run left behind; otherwise a case that expects a missing file could
  // find an old one.
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

// Leaves a file of exactly `size` bytes that starts with `data`. Growing it fills the rest with
// zeros, and a size below data.size() would cut the data short.
void write_file(const std::string& path, const std::vector<uint8_t>& data, uint64_t size) {
  {
    // The inner block closes the stream, and so flushes it, before resize_file sets the final
    // length.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  fs::resize_file(path, size);  // sparse beyond the data
}

// A file that can't be opened yields an empty vector, which ProgramBoard catches with its size
// check.
std::vector<uint8_t> sound_program() {
  std::ifstream f(std::string(OSTREL_TEST_BIN) + "/sound_prog.bin", std::ios::binary);
  std::vector<uint8_t> p((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return p;
}

TEST(SoundBoard, LoadChecksBothFiles) {
  struct Case {
    const char* name;
    int64_t prog;     // -1: no file
    int64_t samples;  // -1: no file
    bool ok;
  } cases[] = {
      {"eight", 0x80000, 0x800000, true},       {"sixteen", 0x80000, 0x1000000, true},
      {"half", 0x80000, 0x880000, false},       {"four", 0x80000, 0x400000, false},
      {"short_prog", 0x7FFFF, 0x800000, false}, {"long_prog", 0x80001, 0x800000, false},
      {"no_prog", -1, 0x800000, false},         {"no_samples", 0x80000, -1, false},
  };
  for (const Case& k : cases) {
    const std::string dir = scratch(k.name);
    // Bytes 2-3 are 00 00 and bytes 4-5 are 00 60, which is what the reads at 0x600002 and
    // 0x600004 below expect.
    std::vector<uint8_t> head = {0x00, 0x08, 0x00, 0x00, 0x00, 0x60, 0x00, 0x10};
    if (k.prog >= 0) write_file(dir + "/snd_prog.bin", head, uint64_t(k.prog));
    if (k.samples >= 0) write_file(dir + "/snd_samples.bin", {1, 2, 3}, uint64_t(k.samples));
    m3::SoundBoard board;
    std::string error;
    EXPECT_EQ(board.load(dir, error), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(board.program.size(), 0x80000u);
      EXPECT_EQ(board.samples.size, uint64_t(k.samples));
      EXPECT_EQ(board.read16(0x600002), 0x0000u);
      EXPECT_EQ(board.read16(0x600004), 0x0060u);
      // The sample bytes 1, 2 read as 0x0102: the byte at the lower address is the high half of
      // the word.
      EXPECT_EQ(board.read16(0x800000), 0x0102u);
    } else {
      // One message covers both files, whether absent or of the wrong size, so the cases need no
      // text of their own.
      EXPECT_EQ(error, dir + kMissing) << k.name;
    }
  }
}

// A board whose sample ROM is `size` bytes of a fixed pseudo-random pattern.
struct RomBoard {
  m3::SoundBoard b;
  // The seed is constant, so each run sees the same bytes, and a read from the wrong bank is very
  // likely to give a different word. The data pointer is taken after the resize, because resizing
  // can move the buffer.
  explicit RomBoard(uint64_t size) {
    b.samples.buffer.resize(size);
    uint32_t x = 12345;
    for (uint8_t& v : b.samples.buffer) {
      x = x * 1103515245u + 12345u;
      v = uint8_t(x >> 16);
    }
    b.samples.data = b.samples.buffer.data();
    b.samples.size = size;
  }
  // Big-endian word at a ROM offset. It has no bounds check, so off + 1 must lie inside the ROM.
  uint32_t rom(uint64_t off) const { return (uint32_t(b.samples.data[off]) << 8) | b.samples.data[off + 1]; }
};

TEST(SoundBoard, SampleRomWindowsAndBanking) {
  struct Read {
    uint32_t address;
    int64_t offset;
  };
  // With no write, or with 0x20 in the low byte, offsets are address - 0x800000 throughout. With 0
  // in the low byte, 0xA00000-0xDFFFFF shows the 4 MB from 0x800000 and 0xE00000-0xFFFFFF the 2 MB
  // from 0xA00000, so 0xDFFFFE and 0xFFFFFE reach the same word, 0xBFFFFE. An 8 MB ROM stays
  // linear even after writing 0.
  struct Case {
    uint64_t rom_size;
    int write;  // -1 none; else 0x100 | byte for write8 at 0x400001, 0x200 | byte at 0x400000,
                // 0x10000 | word for write16
    std::vector<Read> reads;
  } cases[] = {
      {0x1000000,
       -1,
       {{0x800000, 0},
        {0x9FFFFE, 0x1FFFFE},
        {0xA00000, 0x200000},
        {0xDFFFFE, 0x5FFFFE},
        {0xE00000, 0x600000},
        {0xFFFFFE, 0x7FFFFE}}},
      {0x1000000,
       0x10000,
       {{0x800000, 0}, {0xA00000, 0x800000}, {0xDFFFFE, 0xBFFFFE}, {0xE00000, 0xA00000}, {0xFFFFFE, 0xBFFFFE}}},
      {0x1000000, 0x10020, {{0xA00000, 0x200000}, {0xE00000, 0x600000}}},
      {0x1000000, 0x120, {{0xA00000, 0x200000}, {0xE00000, 0x600000}}},
      {0x1000000, 0x100, {{0xA00000, 0x800000}, {0xE00000, 0xA00000}}},
      {0x1000000, 0x220, {{0xA00000, 0x800000}, {0xE00000, 0xA00000}}},  // even byte: bits 8-15
      {0x800000, 0x10000, {{0xA00000, 0x200000}, {0xE00000, 0x600000}, {0xFFFFFE, 0x7FFFFE}}},
      {0x9, -1, {{0x800006, 6}, {0x800008, -1}}},  // a word whose second byte is past the end
  };
  for (const Case& k : cases) {
    RomBoard r(k.rom_size);
    // The largest encoding is tested first, since 0x10020 would also pass the two smaller limits.
    // 0x120 becomes write8(0x400001, 0x20) and 0x220 becomes write8(0x400000, 0x20).
    if (k.write >= 0x10000) r.b.write16(0x400000, uint32_t(k.write & 0xFFFF));
    else if (k.write >= 0x200) r.b.write8(0x400000, uint32_t(k.write & 0xFF));
    else if (k.write >= 0x100) r.b.write8(0x400001, uint32_t(k.write & 0xFF));
    for (const Read& rd : k.reads) {
      // An offset of -1 marks a word that isn't wholly inside the ROM; it must read as 0, and so
      // must both of its bytes.
      uint32_t want = rd.offset < 0 ? 0 : r.rom(uint64_t(rd.offset));
      EXPECT_EQ(r.b.read16(rd.address), want)
          << std::hex << "rom " << k.rom_size << " write " << k.write << " at " << rd.address;
      EXPECT_EQ(r.b.read8(rd.address + 1), want & 0xFF);
      EXPECT_EQ(r.b.read8(rd.address), want >> 8);
    }
    // The bank register doesn't read back: whatever was written, the result is 0.
    EXPECT_EQ(r.b.read16(0x400000), 0u);
  }
}

TEST(SoundBoard, MemoryMap) {
  m3::SoundBoard b;
  b.program.assign(0x80000, 0);
  b.program[0x100] = 0x12;
  b.program[0x101] = 0x34;
  b.write16(0x001234, 0xBEEF);
  EXPECT_EQ(b.ram[0x1234], 0xBE);
  EXPECT_EQ(b.read8(0x1235), 0xEFu);
  // 0x07FFFF is the last byte of the first RAM, so the word at 0x07FFFE ends in 0x5A with a zero
  // high byte.
  b.write8(0x07FFFF, 0x5A);
  EXPECT_EQ(b.read16(0x07FFFE), 0x005Au);
  b.write8(0x200001, 0x77);
  b.write16(0x27FFFE, 0x1122);
  EXPECT_EQ(b.slave_ram[1], 0x77);
  EXPECT_EQ(b.read16(0x27FFFE), 0x1122u);
  EXPECT_EQ(b.read16(0x600100), 0x1234u);
  b.write16(0x600100, 0);  // ROM: ignored
  EXPECT_EQ(b.read16(0x600100), 0x1234u);
  // Chip registers: words, and bytes as masked words.
  b.write16(0x100400, 0x010F);
  EXPECT_EQ(b.scsp[0].regs[0], 0x010F);
  // An odd address replaces the low byte and keeps the high one: 0x010F becomes 0x0105. The even
  // address then clears the high byte, leaving 0x0005.
  b.write8(0x100401, 0x05);
  EXPECT_EQ(b.scsp[0].regs[0], 0x0105);
  b.write8(0x100400, 0x00);
  EXPECT_EQ(b.read16(0x100400), 0x0005u);
  b.write16(0x300400, 0x0003);
  EXPECT_EQ(b.scsp[1].regs[0], 0x0003);
  EXPECT_EQ(b.read8(0x300401), 0x03u);
  // Addresses outside the mapped regions, several of them just past the end of one, read as 0.
  for (uint32_t a : {0x080000u, 0x101000u, 0x280000u, 0x301000u, 0x500000u, 0x680000u})
    EXPECT_EQ(b.read16(a), 0u) << std::hex << a;
}

TEST(SoundBoard, MidiPacing) {
  m3::SoundBoard b;  // no program: the 68000 stays idle and nothing empties the FIFO
  b.reset();
  for (uint8_t v : {1, 2, 3, 4, 5}) b.input.push_back(v);
  std::vector<int> delivered;
  std::vector<int16_t> out;
  for (int i = 1; i <= 80; ++i) {
    // A moved FIFO write index is the sign that this sample delivered a byte.
    uint8_t before = b.scsp[0].midi_write;
    b.run(1, out);
    if (b.scsp[0].midi_write != before) delivered.push_back(i);
  }
  // The first byte goes in at once and the others follow 14 samples apart: 1, 15, 29, 43, 57.
  EXPECT_EQ(delivered, (std::vector<int>{1, 15, 29, 43, 57}));
  EXPECT_EQ(out.size(), 160u);
  // After a pause the next byte waits out the countdown left by the last delivery.
  b.input.push_back(6);
  // The last delivery was at sample 57 and 23 samples have passed since, yet the new byte still
  // takes 14 runs: the countdown stands still while no input waits. The limit of 100 ends the loop
  // if the byte never arrives.
  int n = 0;
  while (b.scsp[0].midi_write == 5 && n < 100) {
    b.run(1, out);
    ++n;
  }
  EXPECT_EQ(n, 14);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b.scsp[0].midi_fifo[i], i + 1);
}

TEST(SoundBoard, FullFifoKeepsBytesWaiting) {
  m3::SoundBoard b;
  b.reset();
  for (int i = 0; i < 40; ++i) b.input.push_back(uint8_t(i));
  std::vector<int16_t> out;
  // Long enough at 14 samples a byte to deliver 40 bytes, so what holds the rest back is the full
  // FIFO and not the pacing.
  b.run(40 * 14, out);
  EXPECT_TRUE(b.scsp[0].midi_full());
  // The FIFO took 31 bytes, and the other 40 - 31 = 9 stay queued instead of being lost.
  EXPECT_EQ(b.input.size(), 9u);
  // Reading 0x100405 removes a byte from the FIFO, which is what ends these loops. The second run
  // then has room for the remaining 9.
  std::vector<uint8_t> got;
  while (!b.scsp[0].midi_empty()) got.push_back(uint8_t(b.read8(0x100405)));
  b.run(40 * 14, out);
  while (!b.scsp[0].midi_empty()) got.push_back(uint8_t(b.read8(0x100405)));
  ASSERT_EQ(got.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(got[i], i);
}

TEST(SoundBoard, TimedBytesEnterInOrderWhenDue) {
  m3::SoundBoard b;
  b.reset();
  const uint64_t t = b.time;
  b.timed.push_back({t + 3, 0xA});
  b.timed.push_back({t + 3, 0xB});
  b.timed.push_back({t + 5, 0xC});
  std::vector<int16_t> out;
  // These samples are rendered at times t, t + 1 and t + 2, so nothing is due yet.
  b.run(3, out);
  EXPECT_TRUE(b.input.empty());
  EXPECT_EQ(b.timed.size(), 3u);
  b.run(1, out);  // the sample at which time == t + 3
  EXPECT_EQ(b.scsp[0].midi_write, 1);
  // Both bytes due at t + 3 moved to the input queue; 0xA went straight on into the FIFO, while
  // 0xB waits for the pacing.
  EXPECT_EQ(b.input, (std::deque<uint8_t>{0xB}));
  b.run(40, out);
  EXPECT_TRUE(b.timed.empty());
  EXPECT_EQ(b.scsp[0].midi_write, 3);
  EXPECT_EQ(b.scsp[0].midi_fifo[0], 0xA);
  EXPECT_EQ(b.scsp[0].midi_fifo[1], 0xB);
  EXPECT_EQ(b.scsp[0].midi_fifo[2], 0xC);
}

// Slot 0 of each chip plays a constant sample straight to the output (see the chip tests).
void constant_slot(m3::SoundBoard& b, uint32_t chip_base, std::vector<uint8_t>& mem, int16_t v, bool dac18b) {
  // Fills 16 bytes at 0x1000, the address given to the slot below, with big-endian copies of v.
  // `mem` must be the RAM belonging to the chip at chip_base.
  for (int i = 0; i < 8; ++i) {
    mem[0x1000 + 2 * i] = uint8_t(uint16_t(v) >> 8);
    mem[0x1001 + 2 * i] = uint8_t(v);
  }
  b.write16(chip_base + 0x400, dac18b ? 0x010F : 0x000F);
  b.write16(chip_base + 0x02, 0x1000);
  b.write16(chip_base + 0x06, 4);
  b.write16(chip_base + 0x0C, 0x0100);
  b.write16(chip_base + 0x16, 0xE000);
  // Written after the slot's other registers and its sample data, so they are in place when it
  // takes effect.
  b.write16(chip_base + 0x00, 0x1820);
}

TEST(SoundBoard, ChipsAreHalvedAndClamped) {
  // The last row shows that the chips are summed before clamping: 4 x -16384 + 4 x 16383 = -4,
  // halved to -2. Clamping each chip to 16 bits first would give (-32768 + 32767) / 2 = 0.
  struct Case {
    int16_t a, b;
    bool dac18b;
    int16_t out;
  } cases[] = {
      {1000, -3001, false, -1000},                                    // (1000 - 3001) / 2 toward zero
      {32767, 32767, false, 32767},   {32767, 32767, true, 32767},    // 4 x each: clamped
      {-32768, -32768, true, -32768}, {-32768, 16384, true, -32768},  // -131072 + 65536 -> -32768 after halving
      {-16384, 16383, true, -2},
  };
  for (const Case& k : cases) {
    m3::SoundBoard b;
    b.reset();
    constant_slot(b, 0x100000, b.ram, k.a, k.dac18b);
    constant_slot(b, 0x300000, b.slave_ram, k.b, k.dac18b);
    std::vector<int16_t> out;
    b.run(2, out);
    ASSERT_EQ(out.size(), 4u);
    // Two samples give four values, left and right interleaved; the second pair is the one
    // compared.
    EXPECT_EQ(out[2], k.out) << k.a << " " << k.b;
    EXPECT_EQ(out[3], k.out) << k.a << " " << k.b;
  }
}

TEST(SoundBoard, ResetAndSendSchedulesItsBytes) {
  m3::SoundBoard b;
  b.reset();
  std::vector<int16_t> out;
  b.run(100, out);
  b.replies.push_back(1);
  b.reset_and_send({0xA0, 0x00, 0x02});
  EXPECT_TRUE(b.injected);
  EXPECT_TRUE(b.started);
  EXPECT_TRUE(b.replies.empty());
  // One 0xFF byte comes first, then the three given bytes. Their times are absolute and count from
  // the current time of 100, which the reset doesn't rewind.
  ASSERT_EQ(b.timed.size(), 4u);
  EXPECT_EQ(b.timed[0].time, 100u + 22050);
  EXPECT_EQ(b.timed[0].byte, 0xFF);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(b.timed[i].time, 100u + 44100);
  EXPECT_EQ(b.timed[3].byte, 0x02);
  b.replies.push_back(7);
  b.run(0, out);  // renders nothing, still drops replies while injected
  EXPECT_TRUE(b.replies.empty());
  EXPECT_EQ(out.size(), 200u);

  b.reset_and_play(5);
  EXPECT_FALSE(b.timed.empty());
  // The four bytes scheduled before are still pending here, so a count of 34 and not 38 shows that
  // the new schedule replaces the old one.
  EXPECT_EQ(b.timed.size(), 1u + 30 + 3);
  EXPECT_EQ(b.timed.back().time, b.time + 77175);
  EXPECT_EQ(b.timed.back().byte, 5);
}

// The board with the test sound program loaded from a folder.
struct ProgramBoard {
  m3::SoundBoard b;
  std::vector<int16_t> out;
  ProgramBoard() {
    const std::string dir = scratch("program");
    std::vector<uint8_t> prog = sound_program();
    EXPECT_GT(prog.size(), 16u);
    write_file(dir + "/snd_prog.bin", prog, 0x80000);
    // No data, so the sample ROM is all zeros but has a size that load accepts.
    write_file(dir + "/snd_samples.bin", {}, 0x800000);
    std::string error;
    EXPECT_TRUE(b.load(dir, error)) << error;
    // Reset follows load so that the 68000 starts from the program just loaded.
    b.reset();
  }
  // Largest absolute sample among the next n.
  int peak(int n) {
    // Emptying the buffer limits the result to this call, while the board itself carries on from
    // where the last call stopped. Widening to int lets abs(-32768) give 32768.
    out.clear();
    b.run(n, out);
    int m = 0;
    for (int16_t v : out) m = std::max(m, std::abs(int(v)));
    return m;
  }
};

TEST(SoundBoard, ProgramAnswersCommandsAndPlays) {
  ProgramBoard p;
  EXPECT_EQ(p.peak(2000), 0);
  // The program answers each of these bytes with its value plus one; 0x01 also starts the sound
  // that 0x02 stops further down.
  for (uint8_t v : {0x10, 0x01, 0x42}) p.b.input.push_back(v);
  int loud = p.peak(2000);
  EXPECT_EQ(p.b.replies, (std::deque<uint8_t>{0x11, 0x02, 0x43}));
  EXPECT_GT(loud, 1000);
  EXPECT_TRUE(p.b.scsp[0].slots[0].active);
  p.b.replies.clear();
  p.b.input.push_back(0x02);  // key off: the release runs out
  p.peak(2000);
  EXPECT_EQ(p.peak(100), 0);
  EXPECT_EQ(p.b.replies, (std::deque<uint8_t>{0x03}));
  // Timer A interrupts every 255 << 7 samples are counted by the program.
  p.peak(44100 - 6100);
  // The program keeps a 32-bit count in RAM at 0x1000, high word first.
  const uint32_t ticks = (p.b.read16(0x1000) << 16) | p.b.read16(0x1002);
  EXPECT_EQ(ticks, 1u);
}

TEST(SoundBoard, BoardsRunInterleavedAsIfAlone) {
  // Each board owns its 68000: running another board between runs changes nothing.
  ProgramBoard alone, a, b;
  // `alone` and `a` get the same input; `b` gets an extra byte and runs at half their pace, so any
  // state shared between boards would be likely to show.
  for (ProgramBoard* p : {&alone, &a, &b}) p->b.input.push_back(0x01);
  b.b.input.push_back(0x20);
  std::vector<int16_t> out_alone, out_a, out_b;
  for (int line = 0; line < 300; ++line) {
    alone.b.run(2, out_alone);
    a.b.run(2, out_a);
    b.b.run(1, out_b);
  }
  EXPECT_EQ(out_a, out_alone);
  EXPECT_EQ(a.b.replies, alone.b.replies);
  EXPECT_EQ(b.b.replies, (std::deque<uint8_t>{0x02, 0x21}));
  // Equal program counters show that both processors also stopped at the same place, beyond
  // producing the same sound and replies.
  EXPECT_EQ(a.b.cpu->pc(), alone.b.cpu->pc());
}

TEST(SoundBoard, InjectedDropsRepliesAndResetLowersTheLine) {
  ProgramBoard p;
  p.b.injected = true;
  // With injected false this byte would be answered with 0x11, so an empty queue means that the
  // reply was dropped.
  p.b.input.push_back(0x10);
  p.peak(100);
  EXPECT_TRUE(p.b.replies.empty());
  // A byte in the FIFO raises the MIDI level on the 68000's line; a reset lowers it.
  p.b.injected = false;
  p.b.write16(0x10041E, 0x0008);
  // Goes directly into the chip, past the input queue and its pacing. No run follows, so the
  // program can't empty the FIFO before the level is checked.
  p.b.scsp[0].midi_in(0x33);
  EXPECT_EQ(p.b.cpu->irq_level(), 2);
  p.b.reset();
  // Both ends are checked: the level the processor sees and the one the chip holds.
  EXPECT_EQ(p.b.cpu->irq_level(), 0);
  EXPECT_EQ(p.b.scsp[0].irq_level, 0);
}

}  // namespace
