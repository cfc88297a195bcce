// The DSB2 (68000) and DSB1 (Z80) music boards with small programs of their own and an MPEG
// image of twolame streams. The boards' output is checked against mpg123's decode of the same
// streams, resampled to 44.1 kHz by linear interpolation and scaled by the board's levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsb_model.h"
#include "sound/dsb2.h"
#include "sound/dsbz80.h"
#include "sound/mpeg_audio.h"

namespace {

using namespace dsb_model;

// The MPEG image: 256 zero bytes, a44, 64 zero bytes, b32, 64 zero bytes, c48, zeros up to a
// whole number of 64 KB.
struct Image {
  Stream streams[3];
  // Byte offsets into bytes: stream i fills start[i] up to but not including end[i], the same
  // half-open form the boards take for their end address.
  uint32_t start[3] = {}, end[3] = {};
  std::vector<uint8_t> bytes;
};

// Built on the first call and kept for the rest of the process, so each folder gets identical
// bytes and the offsets hold for whichever board loaded them.
const Image& image() {
  static const Image img = [] {
    Image m;
    m.streams[0] = load_stream("a44", 44100, 2);
    m.streams[1] = load_stream("b32", 32000, 1);
    m.streams[2] = load_stream("c48", 48000, 2);
    // The leading zeros are used by tests: the loops from 0x10 to 0xF0 lie wholly inside them, and
    // a loop from byte 0 crosses them before it meets a44.
    m.bytes.assign(0x100, 0);
    for (int i = 0; i < 3; ++i) {
      if (i) m.bytes.insert(m.bytes.end(), 0x40, 0);
      m.start[i] = uint32_t(m.bytes.size());
      m.bytes.insert(m.bytes.end(), m.streams[i].mp2.begin(), m.streams[i].mp2.end());
      m.end[i] = uint32_t(m.bytes.size());
    }
    // Rounds up to the next multiple of 0x10000: 0x10001 bytes become 0x20000, while exactly
    // 0x10000 stay as they are. The range tests take this padded size as the image's limit.
    m.bytes.resize((m.bytes.size() + 0xFFFF) & ~size_t(0xFFFF), 0);
    return m;
  }();
  return img;
}

// Writes a set folder holding the assembled program and the shared image. Programs shorter than
// min_size are padded with zeros, because the boards' load refuses short ones. Give each test its
// own name, or tests running at once would overwrite each other's files.
std::string make_folder(const std::string& name, const char* program, size_t min_size) {
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/dsb_work/" + name;
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> prog = test_support::read_bytes(std::string(OSTREL_TEST_BIN) + "/" + program);
  // An ASSERT can't be used here, since gtest's fatal checks return without a value and this
  // function returns a string.
  EXPECT_FALSE(prog.empty()) << program;
  if (prog.size() < min_size) prog.resize(min_size, 0);
  test_support::write_bytes(dir + "/dsb_prog.bin", prog);
  test_support::write_bytes(dir + "/dsb_mpeg.bin", image().bytes);
  return dir;
}

std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Appends n silent stereo samples and lets the board mix into just those. The start index counts
// stereo samples, not values, so out.size() / 2 is also the number of samples run so far, which
// the tests use as their clock.
template <class Board>
void run(Board& b, std::vector<int16_t>& out, int n) {
  const size_t start = out.size() / 2;
  out.resize(out.size() + 2 * size_t(n), 0);
  b.run(n, out, start);
}

// Puts the bytes straight into the receive queue and runs nothing. The board's program takes them
// during the next run, so a command has no effect until then.
template <class Board>
void send(Board& b, std::initializer_list<uint8_t> bytes) {
  for (uint8_t x : bytes) b.uart.push_back(x);
}

// ---------------------------------------------------------------------------------------------
// DSB2

struct Dsb2Fixture : testing::Test {
  m3::Dsb2 b;
  std::vector<int16_t> out;

  void SetUp() override {
    ASSERT_TRUE(b.load(make_folder("dsb2_" + test_name(), "dsb2_prog.bin", 1024)));
    b.reset();
    // Gives the program 100 samples to start up before a test queues its first command.
    run(b, out, 100);
  }
  // The command byte is followed by the address, high byte first: 0x123456 goes out as 0x12, 0x34,
  // 0x56.
  void address(uint8_t cmd, uint32_t a) { send(b, {cmd, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}); }
  // Queues start, end and play for a player (4 or 5); returns where the model starts.
  Start play(uint32_t s, uint32_t e, int player = 5) {
    // Player 5's commands are player 4's with bit 0 set: 0x15, 0x25 and 0x75 against 0x14, 0x24
    // and 0x74.
    const uint8_t odd = player == 5;
    address(uint8_t(0x14 | odd), s);
    address(uint8_t(0x24 | odd), e);
    send(b, {uint8_t(0x74 | odd)});
    // Phase and rate are read before the next run, as the new stream changes the rate once its
    // samples are pulled. The model needs the values from before that.
    return {out.size() / 2, b.stream.phase, b.stream.pcm_rate};
  }
  // The 68000 stores longwords with the high byte first, so the bytes are joined in that order
  // whatever the host's own order.
  uint32_t ram32(uint32_t a) const {
    return uint32_t(b.ram[a]) << 24 | uint32_t(b.ram[a + 1]) << 16 | uint32_t(b.ram[a + 2]) << 8 | b.ram[a + 3];
  }
};

TEST_F(Dsb2Fixture, PlaysEachStreamLikeTheReference) {
  const Image& img = image();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "stream " << i);
    const Stream& st = img.streams[i];
    const Start from = play(img.start[i], img.end[i]);
    // Length in output samples: a 48000 Hz frame of 1152 samples lasts 1058 at 44100 Hz. The 2000
    // more in the run cover the command's delay and leave the silence checked at the end.
    const size_t length = st.ref.size() * 44100 / size_t(st.rate);
    run(b, out, int(length + 2000));
    EXPECT_FALSE(b.playing);
    EXPECT_EQ(b.play_start, img.start[i]);
    // The decoder's synthesis history runs on from the last stream into the first frame.
    Seq seq;
    seq.add(st.ref, 0, i ? 1152 : 0);
    const Fit f = fit(out, seq, from, st.rate, 0.5, 0.5);
    EXPECT_LE(f.error, kTolerance) << "play reached the player at sample " << f.p;
    EXPECT_GT(rms(out, from.t, from.t + length), 1000.0);
    EXPECT_EQ(rms(out, out.size() / 2 - 500, out.size() / 2), 0.0);  // silent after the end
  }
  // Each play sends 9 bytes, two commands with three address bytes each and the play command;
  // three plays make 27.
  EXPECT_EQ(ram32(0), 27u);  // bytes received
  EXPECT_EQ(ram32(8), 27u);  // each one seen with status 0x87
  // 1 kHz timer: one tick every 44.1 samples
  EXPECT_NEAR(double(ram32(4)), double(b.time) / 44.1, 1.0);
}

TEST_F(Dsb2Fixture, VolumeRegistersAndGainScaleTheMix) {
  const Image& img = image();
  // Player 4 reads B0/B4 for the left and A1/A5 for the right.
  send(b, {0xB0, 0x7F, 0xB4, 0x10, 0xA1, 0xFF, 0xA5, 0x00});
  // The gain multiplies the fixed half of the mix: 0.5 * 0.5 gives the 0.25 in the scales below.
  b.gain = 0.5f;
  const Start from = play(img.start[0], img.end[0], 4);
  run(b, out, 18000);
  Seq seq;
  seq.add(img.streams[0].ref, 0);
  // Left 127/254; right 255/254 is above 1 and leaves the signal unscaled.
  const Fit f = fit(out, seq, from, 44100, 127.0 / 254 * 0.25, 0.25);
  EXPECT_LE(f.error, kTolerance);
  EXPECT_EQ(b.volume_b[0], 0x7F);
  EXPECT_EQ(b.volume_a[5], 0x00);
  // This register was not among those sent. It holds 0xFE, or 254, which gives 254/254 and so full
  // level.
  EXPECT_EQ(b.volume_b[2], 0xFE);
}

TEST_F(Dsb2Fixture, StopOfTheOtherPlayerIsIgnored) {
  const Image& img = image();
  const Start t0 = play(img.start[0], img.end[0], 5);
  run(b, out, 5000);
  send(b, {0x84});  // player 4: ignored while 5 plays
  run(b, out, 5000);
  EXPECT_TRUE(b.playing);
  send(b, {0x85});
  // The model knows nothing of the stop, so the fit compares only the samples before it was
  // queued.
  const size_t t_stop = out.size() / 2;
  run(b, out, 2000);
  EXPECT_FALSE(b.playing);
  Seq seq;
  seq.add(img.streams[0].ref, 0);
  const Fit f = fit(out, seq, t0, 44100, 0.5, 0.5, t_stop);
  EXPECT_LE(f.error, kTolerance);
  EXPECT_GT(rms(out, t_stop - 1000, t_stop), 1000.0);
  // The 100 samples skipped leave time for the program to read the stop and for the last samples
  // to pass through the resampler.
  EXPECT_EQ(rms(out, t_stop + 100, t_stop + 2000), 0.0);
}

TEST_F(Dsb2Fixture, StartAddressDuringPlaySetsTheLoop) {
  const Image& img = image();
  const Stream& st = img.streams[0];
  // Layer II frames hold 1152 samples each, so the fifth frame begins at sample 4 * 1152 = 4608 of
  // the decode, where the laps below start.
  const uint32_t loop = img.start[0] + st.frames[4];
  const Start t0 = play(img.start[0], img.end[0], 5);
  run(b, out, 3000);
  address(0x15, loop);
  run(b, out, 200);
  // Only a start address was sent during play; the loop end is the end address that the play
  // command was given.
  EXPECT_EQ(b.loop_start, loop);
  EXPECT_EQ(b.loop_end, img.end[0]);
  run(b, out, 40000);
  EXPECT_TRUE(b.playing);
  Seq seq;
  seq.add(st.ref, 0);
  // The laps must cover the whole run, because the model yields zeros once seq is used up. The
  // first frame of each lap is skipped, its synthesis having begun from the stream's last frame.
  for (int i = 0; i < 3; ++i) seq.add(st.ref, 4 * 1152, 1152);
  const Fit f = fit(out, seq, t0, 44100, 0.5, 0.5);
  EXPECT_LE(f.error, kTolerance);
}

TEST_F(Dsb2Fixture, LoopEndBeyondTheImageStaysInsideIt) {
  const Image& img = image();
  const Stream& st = img.streams[2];  // the last stream; zeros follow it to the image's end
  const Start t0 = play(img.start[2], img.end[2], 5);
  run(b, out, 2000);
  // The end is sent first, so that it is in place when the start address sets the loop.
  address(0x25, 0xFFFFFF);  // end past the image during play
  address(0x15, img.start[2]);
  run(b, out, 200);
  EXPECT_EQ(b.end_addr, 0xFFFFFFu);
  EXPECT_EQ(b.loop_end, 0xFFFFFFu);
  const size_t length = st.ref.size() * 44100 / 48000;
  int highest = 0;
  // Runs in short steps because bit_pos can be looked at only between runs. 100 output samples
  // pull about 109 at 48000 Hz, far fewer than a frame's 1152, so no frame's position is missed.
  for (int i = 0; i < int(2 * length + 3000) / 100; ++i) {
    run(b, out, 100);
    highest = std::max(highest, b.stream.bit_pos);
  }
  EXPECT_TRUE(b.playing);
  // bit_pos counts bits, hence the image size times 8. Reading past this would be reading beyond
  // the image.
  EXPECT_LE(highest, int(img.bytes.size() * 8));
  Seq seq;
  seq.add(st.ref, 0);
  for (int i = 0; i < 3; ++i) seq.add(st.ref, 0, 1152);
  const Fit f = fit(out, seq, t0, 48000, 0.5, 0.5);
  EXPECT_LE(f.error, kTolerance);
}

TEST_F(Dsb2Fixture, LoopWithoutAFrameEndsTheStream) {
  const Image& img = image();
  play(img.start[0], img.end[0], 5);
  run(b, out, 3000);
  address(0x25, 0x0000F0);  // the current stream ends after the frame it is on
  address(0x15, 0x000010);  // a loop over zeros
  run(b, out, 200);
  EXPECT_EQ(b.loop_start, 0x10u);
  EXPECT_EQ(b.loop_end, 0xF0u);
  // At 44100 Hz this is a little over two frames, enough for the current frame to run out and the
  // loop to be tried.
  run(b, out, 2400);
  EXPECT_FALSE(b.playing);
  // Byte 0x10 is bit 0x80: the position was set to the loop's start and no frame moved it on.
  EXPECT_EQ(b.stream.bit_pos, 0x80);  // one try at the loop
}

TEST_F(Dsb2Fixture, PlayChecksItsRange) {
  const Image& img = image();
  const uint32_t size = uint32_t(img.bytes.size());
  // Reversed and empty ranges are refused, and so is an end one byte past the image. An end equal
  // to the image size is accepted.
  struct Case {
    uint32_t s, e;
    bool plays;
  } cases[] = {
      {0x1000, 0x0800, false}, {0x1000, 0x1000, false},    {img.start[0], size + 1, false},
      {size, size, false},     {img.start[2], size, true}, {img.start[0], img.end[0], true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.s << "-" << c.e);
    // Another stream plays first, which shows that a refused play also stops what was playing. The
    // two runs of 300 pull about 435 samples at 32000 Hz, less than one frame, so that stream
    // can't have ended by itself.
    play(img.start[1], img.end[1]);
    run(b, out, 300);
    ASSERT_TRUE(b.playing);
    play(c.s, c.e);
    run(b, out, 300);
    EXPECT_EQ(b.playing, c.plays);
  }
}

TEST_F(Dsb2Fixture, MutedStreamIsNotMixedAndKeepsItsLevel) {
  const Image& img = image();
  // Muting goes by start address: a play from this one runs silently, while the later play from
  // start[1] is heard.
  b.mute_start[1] = img.start[0];
  send(b, {0xB2, 0x7F, 0xB6, 0x00, 0xA3, 0x3F, 0xA7, 0x00});
  play(img.start[0], img.end[0], 5);
  run(b, out, 5000);
  EXPECT_TRUE(b.playing);
  EXPECT_TRUE(b.muted);
  // The level the stream would have had is kept: 0x7F / 254 = 0.5, the larger of the two sides
  // sent above.
  EXPECT_FLOAT_EQ(b.muted_volume, float(127.0 / 254));
  EXPECT_EQ(rms(out, 0, out.size() / 2), 0.0);
  send(b, {0x85});
  run(b, out, 100);
  EXPECT_FALSE(b.muted);
  play(img.start[1], img.end[1], 5);  // another stream is mixed
  run(b, out, 3000);
  EXPECT_FALSE(b.muted);
  EXPECT_GT(rms(out, out.size() / 2 - 2000, out.size() / 2), 100.0);
}

TEST(Dsb2, ResetAndPlayDeliversTheTuneAfterOneSecond) {
  m3::Dsb2 b;
  ASSERT_TRUE(b.load(make_folder("dsb2_reset_and_play", "dsb2_prog.bin", 1024)));
  b.reset_and_play(3);
  // The time of delivery in samples: one second at 44100 Hz.
  EXPECT_EQ(b.last_command, 44100u);
  std::vector<int16_t> out;
  run(b, out, 44100);
  // This run covered samples 0 to 44099, so the first byte, due at 44100, still waits.
  EXPECT_EQ(b.timed.size(), 3u);  // nothing delivered yet
  std::vector<uint64_t> arrivals;
  for (int i = 0; i < 60; ++i) {
    // Both queues are summed so that a byte moving from timed to uart makes no difference. The sum
    // changes only when a byte leaves both.
    const size_t before = b.timed.size() + b.uart.size();
    run(b, out, 1);
    // run has already advanced time past the sample, so the sample itself is time - 1.
    if (b.timed.size() + b.uart.size() != before) arrivals.push_back(b.time - 1);
  }
  // 14.112 samples between bytes, counted from the sample a byte is taken: every 15th sample,
  // each byte read by the program in time for the next.
  EXPECT_EQ(arrivals, (std::vector<uint64_t>{44100, 44115, 44130}));
  // The program stores what it receives from 0x100 on; the tune number given to reset_and_play is
  // the last of the three bytes.
  EXPECT_EQ(b.ram[0x100], 0xAE);
  EXPECT_EQ(b.ram[0x101], 0x10);
  EXPECT_EQ(b.ram[0x102], 0x03);
  // The timer ran 1000 ticks by the first byte.
  const uint32_t ticks = uint32_t(b.ram[0x1002]) << 8 | b.ram[0x1003];
  EXPECT_GE(ticks, 999u);
  EXPECT_LE(ticks, 1000u);
}

TEST(Dsb2, RamIsWrittenAtTheGivenTime) {
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/dsb_work/dsb2_ram_at";
  std::filesystem::create_directories(dir + "/run/out");
  setenv("M3_DSB_RAM_AT", "0.5", 1);
  m3::Dsb2 b;
  ASSERT_TRUE(b.load(make_folder("dsb2_ram_at", "dsb2_prog.bin", 1024)));
  b.reset();
  const std::filesystem::path was = std::filesystem::current_path();
  // The board writes to a path relative to the working directory, so the test moves to a folder of
  // its own. The board's files were loaded before the move.
  std::filesystem::current_path(dir + "/run");
  // A file left by an earlier run would fail the check that nothing is written too soon.
  std::filesystem::remove("out/dsb2_ram_ours.bin");
  std::vector<int16_t> out;
  // 0.5 s is sample 22050, and this run ends with sample 22049.
  run(b, out, 22050);
  EXPECT_FALSE(std::filesystem::exists("out/dsb2_ram_ours.bin"));
  run(b, out, 1);  // the sample at 0.5 s
  const std::vector<uint8_t> ram = test_support::read_bytes("out/dsb2_ram_ours.bin");
  // Restored before the ASSERT, which leaves the test on failure and would otherwise keep the
  // process in this folder.
  std::filesystem::current_path(was);
  ASSERT_EQ(ram.size(), 0x20000u);
  // Taken at the start of that sample: the program's tick count is 500, give or take the tick
  // of the sample itself.
  const int ticks = ram[6] << 8 | ram[7];
  // Bytes 6 and 7 are the low half of the 32-bit tick count at 4, enough for a count of 500.
  EXPECT_GE(ticks, 499);
  EXPECT_LE(ticks, 500);
}

TEST(Dsb2, MemoryMap) {
  m3::Dsb2 b;
  ASSERT_TRUE(b.load(make_folder("dsb2_map", "dsb2_prog.bin", 1024)));
  b.reset();
  EXPECT_EQ(b.read16(0x000000), 0x00F2u);  // the stack pointer's high word
  EXPECT_EQ(b.read8(0x000001), 0xF2u);
  EXPECT_EQ(b.read16(0x000400), 0u);  // past the program
  // Writes to the program area are dropped, as the next read shows.
  b.write16(0x000000, 0x1234);
  EXPECT_EQ(b.read16(0x000000), 0x00F2u);
  // The last word of the 128 KB of RAM, which spans 0xF00000 to 0xF1FFFF.
  b.write16(0xF1FFFE, 0xBEEF);
  EXPECT_EQ(b.read16(0xF1FFFE), 0xBEEFu);
  EXPECT_EQ(b.read8(0xF1FFFF), 0xEFu);
  b.write8(0xF00001, 0x5A);
  EXPECT_EQ(b.ram[1], 0x5A);
  EXPECT_EQ(b.read8(0xE80001), 1u);
  EXPECT_EQ(b.read8(0xC00003), 0x85u);
  EXPECT_EQ(b.read8(0xD00001), 0u);
  EXPECT_EQ(b.read16(0x123456), 0u);
  b.write16(0xE00002, 0x0015);  // a word reaches the command port through its low byte
  // State 1 means that a command is waiting for its address bytes. The third byte completes the
  // address and returns the state to 0.
  EXPECT_EQ(b.fifo_state, 1);
  b.write8(0xE00003, 0x12);
  b.write8(0xE00003, 0x34);
  b.write8(0xE00003, 0x56);
  EXPECT_EQ(b.start_addr, 0x123456u);
  EXPECT_EQ(b.fifo_state, 0);
  b.write8(0xE00003, 0xA8);  // not a volume register
  EXPECT_EQ(b.fifo_state, 0);

  // A vector shorter than start + n: the board runs on, mixing only where samples exist.
  std::vector<int16_t> out(2 * 50, 7);
  // The vector has room for 50 stereo samples, so of the 100 run from index 20 only the first 30
  // are mixed. Time still advances by 100 and the vector is not enlarged.
  b.run(100, out, 20);
  EXPECT_EQ(b.time, 100u);
  EXPECT_EQ(out.size(), 100u);
}

TEST(Dsb2, LoadNeedsBothFilesAndAKilobyte) {
  m3::Dsb2 b;
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/dsb_work/dsb2_short";
  std::filesystem::create_directories(dir);
  test_support::write_bytes(dir + "/dsb_prog.bin", std::vector<uint8_t>(1023, 0));
  test_support::write_bytes(dir + "/dsb_mpeg.bin", image().bytes);
  EXPECT_FALSE(b.load(dir));
  EXPECT_TRUE(b.program.empty());
  test_support::write_bytes(dir + "/dsb_prog.bin", std::vector<uint8_t>(1024, 0));
  std::filesystem::remove(dir + "/dsb_mpeg.bin");
  EXPECT_FALSE(b.load(dir));
  EXPECT_TRUE(b.program.empty());
  b.reset();  // inert without a program
  // Filled with 3 rather than 0, so that a board clearing the buffer would be told apart from one
  // leaving it alone.
  std::vector<int16_t> out(20, 3);
  b.run(10, out, 0);
  EXPECT_EQ(b.time, 0u);
  EXPECT_EQ(out, std::vector<int16_t>(20, 3));
}

// ---------------------------------------------------------------------------------------------
// DSB1

struct DsbZ80Fixture : testing::Test {
  m3::DsbZ80 b;
  std::vector<int16_t> out;

  void SetUp() override {
    ASSERT_TRUE(b.load(make_folder("dsbz80_" + test_name(), "dsbz80_prog.bin", 0x8000)));
    b.reset();
    run(b, out, 100);
  }
  // The test program reads its input as pairs, a port number and the value to write there, so
  // tests drive the board's ports through the serial input.
  void out_port(uint8_t port, uint8_t value) { send(b, {port, value}); }
  // The address is split over three ports, high byte at the lowest: 0x000100 puts 0x00 in E2, 0x01
  // in E3 and 0x00 in E4.
  void start(uint32_t a) {
    out_port(0xE2, uint8_t(a >> 16));
    out_port(0xE3, uint8_t(a >> 8));
    out_port(0xE4, uint8_t(a));
  }
  void end(uint32_t a) {
    out_port(0xE5, uint8_t(a >> 16));
    out_port(0xE6, uint8_t(a >> 8));
    out_port(0xE7, uint8_t(a));
  }
  // Mode 1 plays once and mode 2 loops. The addresses go before the mode because writing the mode
  // starts the play.
  Start play(uint32_t s, uint32_t e, uint8_t mode = 1) {
    start(s);
    end(e);
    out_port(0xE0, mode);
    return {out.size() / 2, b.stream.phase, b.stream.pcm_rate};
  }
};

TEST_F(DsbZ80Fixture, PlaysEachStreamLikeTheReference) {
  const Image& img = image();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "stream " << i);
    const Stream& st = img.streams[i];
    const Start t0 = play(img.start[i], img.end[i]);
    const size_t length = st.ref.size() * 44100 / size_t(st.rate);
    run(b, out, int(length + 2000));
    // Mode falls back to 0 when a stream played once reaches its end.
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.start_addr, img.start[i]);
    // The decoder's synthesis history runs on from the last stream into the first frame.
    Seq seq;
    seq.add(st.ref, 0, i ? 1152 : 0);
    // 127 is the level with no volume sent; over 128 and halved by the mix it gives about 0.496.
    const Fit f = fit(out, seq, t0, st.rate, 127.0 / 128 * 0.5, 127.0 / 128 * 0.5);
    EXPECT_LE(f.error, kTolerance) << "play reached the player at sample " << f.p;
    EXPECT_GT(rms(out, t0.t, t0.t + length), 1000.0);
  }
}

TEST_F(DsbZ80Fixture, VolumeAndChannelMode) {
  const Image& img = image();
  const Stream& st = img.streams[0];
  struct Case {
    uint8_t volume_port, channel_port;
    int volume;
  } cases[] = {{0x00, 1, 127}, {0x40, 2, 63}, {0x7F, 0, 0}, {0x70, 3, 15}};
  // The volume port counts downwards, volume being 127 minus the port value: 0x40 gives 63, 0x70
  // gives 15 and 0x7F gives 0. Channel value 1 puts the left on both sides, 2 the right on both,
  // and 0 and 3 leave stereo.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "E8 " << int(c.volume_port) << " E9 " << int(c.channel_port));
    b.gain = 0.8f;
    out_port(0xE8, c.volume_port);
    out_port(0xE9, c.channel_port);
    const Start t0 = play(img.start[0], img.end[0]);
    run(b, out, int(st.ref.size() + 1000));
    EXPECT_EQ(b.volume, c.volume);
    EXPECT_EQ(b.channel_mode, c.channel_port & 3);
    Seq seq;
    for (Pcm p : st.ref) {
      if (c.channel_port == 1) p.r = p.l;
      if (c.channel_port == 2) p.l = p.r;
      seq.s.push_back(p);
      // Tested after the push, so size() <= 1152 marks exactly the first frame. The first case has
      // no earlier play and is checked from its first sample.
      seq.skip.push_back(&c != cases && seq.s.size() <= 1152);  // history of the last play
    }
    // The gain is converted from float, as the board holds it. Volume 63 gives 63/128 * 0.8 * 0.5,
    // about 0.197.
    const double scale = c.volume / 128.0 * double(0.8f) * 0.5;
    const Fit f = fit(out, seq, t0, 44100, scale, scale);
    EXPECT_LE(f.error, kTolerance);
    if (c.volume == 0) {
      // Checked apart from the fit, whose tolerance of 2 would let faint output through.
      EXPECT_EQ(rms(out, t0.t, out.size() / 2), 0.0);
    }
  }
}

TEST_F(DsbZ80Fixture, StartAddressDuringPlaySetsTheLoop) {
  const Image& img = image();
  const Stream& st = img.streams[0];
  const uint32_t loop = img.start[0] + st.frames[4];
  const Start t0 = play(img.start[0], img.end[0], 2);
  run(b, out, 3000);
  start(loop);
  end(img.end[0]);
  run(b, out, 200);
  EXPECT_EQ(b.loop_start, loop);
  EXPECT_EQ(b.loop_end, img.end[0]);
  // During play the start ports set the loop only; the address the stream was started from stays.
  EXPECT_EQ(b.start_addr, img.start[0]);
  run(b, out, 40000);
  EXPECT_EQ(b.mode, 2);
  Seq seq;
  seq.add(st.ref, 0);
  for (int i = 0; i < 3; ++i) seq.add(st.ref, 4 * 1152, 1152);
  const Fit f = fit(out, seq, t0, 44100, 127.0 / 256, 127.0 / 256);
  EXPECT_LE(f.error, kTolerance);
}

TEST_F(DsbZ80Fixture, LoopWithoutLoopStartStartsAtByteZero) {
  const Image& img = image();
  const Stream& st = img.streams[0];  // only zeros before it
  const Start t0 = play(img.start[0], img.end[0], 2);
  run(b, out, int(2 * st.ref.size() + 1000));
  EXPECT_EQ(b.mode, 2);
  Seq seq;
  seq.add(st.ref, 0);
  seq.add(st.ref, 0, 1152);
  // seq holds two passes and the board goes on looping, so the comparison stops after the second.
  // At 44100 Hz each stream sample takes one output sample.
  const Fit f = fit(out, seq, t0, 44100, 127.0 / 256, 127.0 / 256, t0.t + 2 * st.ref.size());
  EXPECT_LE(f.error, kTolerance);
}

TEST_F(DsbZ80Fixture, LoopWithoutAFrameStops) {
  const Image& img = image();
  play(img.start[0], img.end[0], 2);
  run(b, out, 3000);
  start(0x10);
  end(0xF0);
  run(b, out, int(img.streams[0].ref.size()));
  EXPECT_EQ(b.mode, 0);
  // The loop was entered at byte 0x10, which is bit 0x80, and no frame was found there to move on
  // from it.
  EXPECT_EQ(b.stream.bit_pos, 0x80);
  // On reaching the loop the board takes the loop's end as its end address.
  EXPECT_EQ(b.end_addr, 0xF0u);
}

TEST_F(DsbZ80Fixture, ModeThreePlaysOnFromWhereItIs) {
  const Image& img = image();
  const Stream& st = img.streams[0];
  const Start t0 = play(img.start[0], img.end[0], 2);
  run(b, out, 3000);
  const int pos = b.stream.bit_pos;
  send(b, {0xE0, 0x03, 0x01});  // mode 3, then read the address
  run(b, out, 100);
  EXPECT_EQ(b.mode, 3);
  const uint32_t read = uint32_t(b.ram[5]) << 16 | uint32_t(b.ram[6]) << 8 | b.ram[7];
  // The program reads the play position in bytes. It still matches after the run because the
  // position moves once a frame, not with each sample.
  EXPECT_EQ(read, uint32_t(b.stream.bit_pos) / 8);
  EXPECT_GE(b.stream.bit_pos, pos);  // not moved back to the start
  // With what has run already this is longer than the whole stream, so a looping play would still
  // be on here.
  run(b, out, int(st.ref.size()));
  EXPECT_EQ(b.mode, 0);  // ends without looping
  EXPECT_GT(rms(out, t0.t, t0.t + 3000), 1000.0);
  EXPECT_EQ(rms(out, out.size() / 2 - 1000, out.size() / 2), 0.0);
}

TEST_F(DsbZ80Fixture, EndBeyondTheImageDecodesNothing) {
  const Image& img = image();
  const uint32_t size = uint32_t(img.bytes.size());
  for (uint8_t mode : {1, 2}) {
    // The end lies 16 bytes past the image. Such a play is given up without decoding a frame,
    // whether it is to loop or not.
    play(img.start[2], size + 0x10, mode);
    run(b, out, 400);
    EXPECT_EQ(b.mode, 0) << int(mode);
  }
  EXPECT_EQ(rms(out, 0, out.size() / 2), 0.0);
}

TEST(DsbZ80, ResetAndPlayDeliversTheTuneAfterOneAndAHalfSeconds) {
  m3::DsbZ80 b;
  ASSERT_TRUE(b.load(make_folder("dsbz80_reset_and_play", "dsbz80_prog.bin", 0x8000)));
  b.reset_and_play(3);
  // One and a half seconds at 44100 Hz, where the DSB2 waits one.
  EXPECT_EQ(b.last_command, 66150u);
  std::vector<int16_t> out;
  run(b, out, 66150);
  EXPECT_EQ(b.timed.size(), 3u);
  std::vector<uint64_t> arrivals;
  for (int i = 0; i < 60; ++i) {
    const size_t before = b.timed.size() + b.uart.size();
    run(b, out, 1);
    if (b.timed.size() + b.uart.size() != before) arrivals.push_back(b.time - 1);
  }
  // The spacing is the DSB2's: 66150 + 14.112 is first reached at sample 66165, and 14.112 after
  // that at 66180.
  EXPECT_EQ(arrivals, (std::vector<uint64_t>{66150, 66165, 66180}));
  EXPECT_EQ(b.ram[0x100], 0xAF);
  EXPECT_EQ(b.ram[0x101], 0x6F);
  EXPECT_EQ(b.ram[0x102], 0x03);
  EXPECT_EQ(b.ram[4], 0x03);  // the second read of the data port gave the same byte
  EXPECT_FALSE(b.rx_pending);
  EXPECT_EQ(b.port_in(0xF1), 0x85);
}

TEST(DsbZ80, LoadNeeds32Kilobytes) {
  m3::DsbZ80 b;
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/dsb_work/dsbz80_short";
  std::filesystem::create_directories(dir);
  // One byte short of the 32 KB minimum.
  test_support::write_bytes(dir + "/dsb_prog.bin", std::vector<uint8_t>(0x7FFF, 0));
  test_support::write_bytes(dir + "/dsb_mpeg.bin", image().bytes);
  EXPECT_FALSE(b.load(dir));
  EXPECT_TRUE(b.program.empty());
  test_support::write_bytes(dir + "/dsb_prog.bin", std::vector<uint8_t>(0x8000, 0));
  // The same object loads after a refused attempt, so a failed load leaves nothing behind that
  // blocks the next.
  EXPECT_TRUE(b.load(dir));
}

}  // namespace
