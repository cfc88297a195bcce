/*
 * Renders sound one sample at a time. Due scripted bytes move from timed to input, from there into
 * the first chip's MIDI FIFO at a fixed spacing, then the 68000 gets its cycles and both chips are
 * mixed. The 68000 reaches RAM, chips, program and samples through the bus methods, and the first
 * chip reaches back to it and to replies through the callbacks that reset installs. Load before
 * reset, because reset copies the start vectors out of program.
 */
#include "sound/sound_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpu/m68000.h"

namespace m3 {

namespace {

constexpr uint32_t kRamSize = 0x80000;
constexpr uint64_t kEightMegabytes = 0x800000;

inline uint32_t load16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

inline int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

SoundBoard::SoundBoard() : ram(kRamSize, 0), slave_ram(kRamSize, 0), scsp(new Scsp[2]), cpu(new M68000(*this)) {
  scsp[0].ram = ram.data();
  scsp[1].ram = slave_ram.data();
}

// cpu is declared after scsp and so is destroyed first; dropping the callbacks keeps the chip from
// calling into a 68000 that is gone.
SoundBoard::~SoundBoard() {
  scsp[0].on_irq = nullptr;
  scsp[0].on_midi_out = nullptr;
  samples.close();
}

bool SoundBoard::load(const std::string& dir, std::string& error) {
  plat::RomFile prog, rom;
  // Both files open into locals, so a failure of either leaves the members as they were. The mask
  // rejects partial megabytes: 0x880000 fails, 0x900000 passes.
  bool ok = prog.open(dir + "/snd_prog.bin", kProgramSize) &&
            rom.open_between(dir + "/snd_samples.bin", kEightMegabytes, UINT64_MAX) && (rom.size & 0xFFFFF) == 0;
  if (!ok) {
    error = dir + "/snd_prog.bin or snd_samples.bin missing or the wrong size" + plat::kSetFolderHint;
    return false;
  }
  program.assign(prog.data, prog.data + prog.size);
  samples = std::move(rom);
  return true;
}

void SoundBoard::reset() {
  bank_a = 0x200000;
  bank_b = 0x600000;
  std::fill(ram.begin(), ram.end(), 0);
  std::fill(slave_ram.begin(), slave_ram.end(), 0);
  // The 68000 fetches its stack pointer and start address from addresses 0 and 4, which are RAM
  // here, so this copy must come after the clearing and before pulse_reset.
  if (!program.empty())  // the reset vectors
    std::memcpy(ram.data(), program.data(), std::min<size_t>(16, program.size()));

  scsp[0].ram = ram.data();
  scsp[1].ram = slave_ram.data();
  scsp[0].reset();  // lowers the 68000's interrupt line if a level was signalled
  scsp[1].reset();
  scsp[0].on_irq = [this](int level) { cpu->set_irq(level); };
  scsp[0].on_midi_out = [this](uint8_t byte) { replies.push_back(byte); };
  scsp[1].on_irq = nullptr;
  scsp[1].on_midi_out = nullptr;

  input.clear();
  replies.clear();
  // The clock itself is not reset, so scripts queued after a reset must add their delays to the
  // current time.
  timed.clear();
  midi_countdown = 0;
  injected = false;

  // On the first reset no on_irq was installed while the chip reset itself, so the line is lowered
  // here as well.
  cpu->set_irq(0);
  cpu->pulse_reset();
}

void SoundBoard::run(int n, std::vector<int16_t>& out) {
  const bool has_program = !program.empty();
  Scsp& master = scsp[0];
  Scsp& slave = scsp[1];
  for (int i = 0; i < n; ++i) {
    // Only the front is tested, so timed must be kept in ascending time order; a late entry at the
    // front would hold back earlier ones behind it.
    while (!timed.empty() && timed.front().time <= time) {
      input.push_back(timed.front().byte);
      timed.pop_front();
    }
    ++time;
    // The countdown runs only while a byte waits. After a long silence a new byte therefore still
    // goes in on its 14th sample, not at once.
    if (!input.empty() && --midi_countdown <= 0) {
      // A full FIFO leaves the byte waiting here; it goes in on a later sample.
      if (master.midi_in(input.front())) {
        input.pop_front();
        midi_countdown = kMidiSpacing;
      } else {
        // Zero makes the next sample try again and stops the counter from sinking further while
        // the FIFO stays full.
        midi_countdown = 0;
      }
    }
    // The program runs before the chips, so its register writes already count for this sample.
    if (has_program) cpu->execute(kCyclesPerSample);
    int32_t l1, r1, l2, r2;
    master.sample(l1, r1);
    slave.sample(l2, r2);
    // Halving leaves room for two chips: 30000 + 30000 gives 30000, while 40000 + 40000 still has
    // to be clamped to 32767.
    out.push_back(clamp16((l1 + l2) / 2));
    out.push_back(clamp16((r1 + r2) / 2));
  }
  if (injected) replies.clear();
}

void SoundBoard::reset_and_play(int track) {
  reset();
  // Must follow reset, which clears the flag.
  injected = true;
  const uint64_t t = time;
  timed.push_back({t + 22050, 0xFF});
  static const uint8_t start[30] = {0xA0, 0x00, 0x02, 0xBF, 0x50, 0x00, 0xBE, 0x50, 0x00, 0xBD,
                                    0x50, 0x00, 0xBC, 0x50, 0x00, 0xBB, 0x50, 0x00, 0xA8, 0x70,
                                    0x00, 0xA0, 0x01, 0xE3, 0xA0, 0x03, 0x80, 0xA8, 0x75, 0x50};
  // All thirty bytes fall due together; run spaces them out over about 420 samples, so they are in
  // well before the play command at 1.75 seconds.
  for (uint8_t b : start) timed.push_back({t + 44100, b});
  if (track >= 0) {
    timed.push_back({t + 77175, 0xA0});
    timed.push_back({t + 77175, 0x10});
    timed.push_back({t + 77175, uint8_t(track)});
  }
}

void SoundBoard::reset_and_send(const std::vector<uint8_t>& bytes) {
  reset();
  injected = true;
  started = true;
  const uint64_t t = time;
  timed.push_back({t + 22050, 0xFF});
  for (uint8_t b : bytes) timed.push_back({t + 44100, b});
}

// ---------------------------------------------------------------------------------------------
// 68000 memory map

uint32_t SoundBoard::rom_word(uint64_t offset) const {
  // Both bytes of the word must lie inside the ROM; otherwise it reads as 0.
  if (offset + 1 >= samples.size) return 0;
  return load16(samples.data + offset);
}

uint32_t SoundBoard::read16(uint32_t address) {
  const uint32_t a = address & 0xFFFFFE;
  if ((a & 0xF80000) == 0) return load16(&ram[a]);
  switch (a >> 20) {
    case 0x1: return a < 0x101000 ? scsp[0].read16(a & 0xFFF) : 0;
    case 0x2: return a < 0x280000 ? load16(&slave_ram[a & 0x7FFFF]) : 0;
    case 0x3: return a < 0x301000 ? scsp[1].read16(a & 0xFFF) : 0;
    case 0x6: {
      const uint32_t o = a & 0xFFFFF;
      return o + 1 < program.size() ? load16(&program[o]) : 0;
    }
    case 0x8:
    case 0x9: return rom_word(a - 0x800000);
    case 0xA:
    case 0xB:
    case 0xC:
    // With the reset banks the three windows join up: 0x800000 shows ROM offset 0, 0xA00000 shows
    // 0x200000 and 0xE00000 shows 0x600000, 8 MB in a row.
    case 0xD: return rom_word(uint64_t(uint32_t(bank_a)) + (a - 0xA00000));
    case 0xE:
    case 0xF: return rom_word(uint64_t(uint32_t(bank_b)) + (a - 0xE00000));
    default: return 0;
  }
}

uint32_t SoundBoard::read8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if ((a & 0xF80000) == 0) return ram[a];
  // Outside work RAM a byte is cut from a full word read, chip registers included; the even
  // address is the high byte.
  const uint32_t w = read16(a & ~1u);
  return (a & 1) ? (w & 0xFF) : (w >> 8);
}

// Expects an even 24-bit address. Each half of mask enables one byte, and writes to unmapped
// addresses are dropped.
void SoundBoard::write_masked(uint32_t a, uint16_t value, uint16_t mask) {
  if ((a & 0xF80000) == 0) {
    if (mask & 0xFF00) ram[a] = uint8_t(value >> 8);
    if (mask & 0x00FF) ram[a + 1] = uint8_t(value);
    return;
  }
  if (a >= 0x100000 && a < 0x101000) {
    scsp[0].write16(a & 0xFFE, value, mask);
  } else if (a >= 0x200000 && a < 0x280000) {
    const uint32_t o = a & 0x7FFFF;
    if (mask & 0xFF00) slave_ram[o] = uint8_t(value >> 8);
    if (mask & 0x00FF) slave_ram[o + 1] = uint8_t(value);
  } else if (a >= 0x300000 && a < 0x301000) {
    scsp[1].write16(a & 0xFFE, value, mask);
  } else if (a == 0x400000) {
    // With exactly 8 MB of samples the other bank pair would lie past the end, so the banks then
    // stay fixed.
    if (samples.size > kEightMegabytes) {
      if (value & 0x20) {
        bank_a = 0x200000;
        bank_b = 0x600000;
      } else {
        bank_a = 0x800000;
        bank_b = 0xA00000;
      }
    }
  }
}

void SoundBoard::write8(uint32_t address, uint32_t value) {
  const uint32_t a = address & 0xFFFFFF;
  const uint8_t b = uint8_t(value);
  if ((a & 0xF80000) == 0) {
    ram[a] = b;
  } else if (a >= 0x200000 && a < 0x280000) {
    slave_ram[a & 0x7FFFF] = b;
  } else if (a & 1) {
    write_masked(a & ~1u, b, 0x00FF);
  } else {
    write_masked(a, uint16_t(b << 8), 0xFF00);
  }
}

void SoundBoard::write16(uint32_t address, uint32_t value) {
  write_masked(address & 0xFFFFFE, uint16_t(value), 0xFFFF);
}

}  // namespace m3
