// Drive board with a small Z80 program: motor data condensed into the frame's output, the
// serial wheel input, the counter/timer with chaining and NMI, the per-board print line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/z80.h"
#include "sound/drive_board.h"

namespace {

constexpr double kRate = 57.52416014726185;

std::string program_dir() { return OSTREL_TEST_BIN; }

std::string make_folder(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string dir = std::string(OSTREL_TEST_BIN) + "/drive_work/" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/drive_prog.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return dir;
}

void load(m3::DriveBoard& b) {
  // The assembled program is the set's drive_prog.bin as it stands.
  const std::string src = program_dir() + "/drive_prog.bin";
  std::ifstream f(src, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << src;
  // A folder per test: the tests run in parallel processes.
  ASSERT_TRUE(b.load(make_folder(testing::UnitTest::GetInstance()->current_test_info()->name(), bytes)));
  b.reset();
}

struct Case {
  uint8_t script;
  int frames;  // frames run after the command
  float torque, peak, gain, centring, vibration, vibration_hz;
  bool active;
};

TEST(DriveBoard, MotorDataGivesTheFrameOutput) {
  const Case cases[] = {
      // equal magnitudes: the first of them is the peak
      {1, 1, 0.0f, 0.125f, 0, 0, 0, 0, true},
      // one force of 0xC0
      {2, 1, -0.5f, -0.5f, 0, 0, 0, 0, true},
      // a frame without force bytes keeps the last force, the motor being on
      {2, 2, -0.5f, -0.5f, 0, 0, 0, 0, true},
      {3, 1, 0.0f, 0.0f, 63.0f / 127, 1.0f, 0, 0, true},
      {4, 1, 0.0f, 0.0f, 0, 0.0f, 0, 0, true},
      {5, 1, 0.0f, 0.0f, 0, 0, 0.5f, 20.0f, true},
      // motor off after a force in the same frame: torque, peak and vibration 0
      {6, 1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 20.0f, false},
      {7, 1, 0.5f, 0.5f, 0.0f, 0, 0, 0, true},
      {8, 1, 0.0f, 0.0f, 0, 0.0f, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "script " << int(c.script) << ", " << c.frames << " frames");
    m3::DriveBoard b;
    load(b);
    b.run_frame(kRate, 0x80);  // after reset: force 0x80 with the motor off
    EXPECT_FALSE(b.output.active);
    EXPECT_EQ(b.output.torque, 0.0f);
    b.command(c.script);
    for (int i = 0; i < c.frames; ++i) b.run_frame(kRate, 0x80);
    const m3::DriveOutput& o = b.output;
    EXPECT_FLOAT_EQ(o.torque, c.torque);
    EXPECT_FLOAT_EQ(o.peak, c.peak);
    EXPECT_FLOAT_EQ(o.gain, c.gain);
    EXPECT_FLOAT_EQ(o.centring, c.centring);
    EXPECT_FLOAT_EQ(o.vibration, c.vibration);
    EXPECT_FLOAT_EQ(o.vibration_hz, c.vibration_hz);
    EXPECT_EQ(o.active, c.active);
    if (c.script == 5) {
      EXPECT_EQ(b.vibration_regs[0], 0);  // 0x58 set it to 5, 0x08 back to 0
    }
    if (c.script == 7) {
      EXPECT_EQ(b.reply, 0x5A);
    }
  }
}

TEST(DriveBoard, SerialInputDeliversTheWheelMostSignificantBitFirst) {
  m3::DriveBoard b;
  load(b);
  b.command(0x80);
  b.run_frame(kRate, 0xA5);
  const uint8_t want[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0xFF, 0xFF};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.ram[0x100 + i], want[i]) << "read " << i;
}

TEST(DriveBoard, TimerOfConstantOneUnderflowsEvery16Cycles) {
  m3::DriveBoard b;
  load(b);
  b.port_out(0x10, 0x05);  // channel 0: timer, prescale 16, constant follows
  b.port_out(0x10, 0x01);
  b.port_out(0x11, 0x45);  // channel 1: counter, constant follows
  b.port_out(0x11, 0x00);  // 0 counts as 256
  b.run_frame(kRate, 0x80);
  // 139072 cycles (and at most one polling loop more): 8692-8694 underflows of channel 0, so
  // channel 1 reached zero 33 times.
  EXPECT_EQ(b.ram[0] | b.ram[1] << 8, 33);
  EXPECT_GE(b.ctc[1].counter, 256 - (8694 - 33 * 256));
  EXPECT_LE(b.ctc[1].counter, 256 - (8692 - 33 * 256));
}

TEST(DriveBoard, ChainedCounterRaisesTheNmiOnEveryFourthUnderflow) {
  m3::DriveBoard b;
  load(b);
  b.port_out(0x10, 0x05);  // channel 0: timer, prescale 16, constant 0 = 256: 4096 cycles
  b.port_out(0x10, 0x00);
  b.port_out(0x11, 0x45);  // channel 1: counts channel 0's underflows, 4 of them
  b.port_out(0x11, 0x04);
  b.port_out(0x12, 0x47);  // channel 2: counts channel 1's zeros; the 0x02 bit stops it
  b.port_out(0x12, 0x00);
  b.port_out(0x12, 0x45);  // restarted with 256
  b.port_out(0x12, 0x00);
  for (int i = 0; i < 4; ++i) b.run_frame(kRate, 0x80);
  // 4 x 139072 = 556288 cycles: 135 underflows of channel 0, 33 zeros of channel 1.
  EXPECT_EQ(b.ram[0] | b.ram[1] << 8, 33);
  EXPECT_EQ(b.ctc[1].counter, 4 - 135 % 4);
  EXPECT_EQ(b.ctc[2].counter, 256 - 33);
  EXPECT_TRUE(b.ctc[2].running);
}

TEST(DriveBoard, StoppedChannelAndVectorWritesDoNotCount) {
  m3::DriveBoard b;
  load(b);
  b.port_out(0x13, 0x07);  // control word that stops the channel, constant follows
  b.port_out(0x13, 0x10);  // the constant starts it
  EXPECT_TRUE(b.ctc[3].running);
  EXPECT_EQ(b.ctc[3].counter, 16 * 16);
  b.port_out(0x13, 0x03);  // stop
  b.port_out(0x13, 0x10);  // an interrupt vector: nothing
  EXPECT_FALSE(b.ctc[3].running);
  b.run_frame(kRate, 0x80);
  EXPECT_EQ(b.ctc[3].counter, 256);
}

TEST(DriveBoard, MemoryAboveTheProgramReadsFF) {
  m3::DriveBoard b;
  ASSERT_TRUE(b.load(make_folder("short", {0x76, 0x12})));
  b.reset();
  EXPECT_EQ(b.mem_read(0x0001), 0x12);
  EXPECT_EQ(b.mem_read(0x0002), 0xFF);
  EXPECT_EQ(b.mem_read(0xDFFF), 0xFF);
  b.mem_write(0x0000, 0x00);
  EXPECT_EQ(b.mem_read(0x0000), 0x76);
  b.mem_write(0xE123, 0x42);
  EXPECT_EQ(b.mem_read(0xE123), 0x42);
  b.run_frame(kRate, 0x80);  // HALT: the frame still ends
  EXPECT_EQ(b.frames, 1u);

  m3::DriveBoard none;
  EXPECT_FALSE(none.load(make_folder("empty", {})));
  EXPECT_TRUE(none.program.empty());
  none.reset();
  none.run_frame(kRate, 0x80);
  EXPECT_EQ(none.frames, 0u);
}

TEST(DriveBoard, PrintedLineIsRememberedPerBoard) {
  setenv("M3_PRINT_DRIVE", "1", 1);
  m3::DriveBoard a, b;
  load(a);
  load(b);
  ASSERT_TRUE(a.print_output);
  testing::internal::CaptureStdout();
  a.run_frame(kRate, 0x80);
  b.run_frame(kRate, 0x80);  // the same line from another board is printed too
  a.run_frame(kRate, 0x80);  // unchanged: not printed again
  a.run_frame(kRate, 0x81);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "drive: frame 0 wheel 80 torque +0.00 peak +0.00 gain 0.00 centring 0.00 vibration 0.00 0 Hz off\n"
            "drive: frame 0 wheel 80 torque +0.00 peak +0.00 gain 0.00 centring 0.00 vibration 0.00 0 Hz off\n"
            "drive: frame 2 wheel 81 torque +0.00 peak +0.00 gain 0.00 centring 0.00 vibration 0.00 0 Hz off\n");
}

TEST(DriveBoard, PortLogLevels) {
  setenv("M3_DRIVEBOARD_LOG", "abc", 1);  // not a number: level 1
  m3::DriveBoard b;
  load(b);
  EXPECT_EQ(b.log_level, 1);
  testing::internal::CaptureStdout();
  b.port_out(0x29, 0x11);
  b.port_out(0x29, 0x11);  // same value: logged once at level 1
  b.port_in(0x40);
  b.port_in(0x40);  // an unexpected port is reported once
  b.command(0x05);
  b.command(0x05);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "drive: out 29 = 11 frame 0\ndrive: in 40? frame 0\ndrive: cmd 05 frame 0\n");
}

TEST(DriveBoard, PortLogLevelTwoLogsEveryWrite) {
  setenv("M3_DRIVEBOARD_LOG", "2", 1);
  m3::DriveBoard b;
  load(b);
  EXPECT_EQ(b.log_level, 2);
  testing::internal::CaptureStdout();
  b.port_out(0x2E, 0xFE);
  b.port_out(0x2E, 0xFE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "drive: out 2e = fe frame 0\ndrive: out 2e = fe frame 0\n");
}

}  // namespace
