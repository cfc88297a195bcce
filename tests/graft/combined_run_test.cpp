// The combined synthetic set on a board, driven frame by frame the way the game thread drives
// the special mode: the choice handed over at Daytona's course select, the graft built from
// the scudplus half's crom.bin and installed there, the race on the grafted course, and the
// graft gone again when the game is back at its first mode. Course 4 adds the bowling game and
// the shell car.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/model3.h"
#include "graft/bowling.h"
#include "board/daytona_ram.h"
#include "graft/graft.h"
#include "graft/install.h"
#include "graft/race_driver.h"
#include "support/temp_dir.h"
#include "synthetic_set/scud_courses.h"
#include "synthetic_set/synthetic_set.h"

namespace {

using namespace m3::daytona_ram;

// The inputs the player gives when nothing overrides them: the wheel off centre, the brake
// and a light accelerator pressed, start released.
constexpr uint8_t kIdle0 = 0xFF, kWheel = 0x30, kAccel = 0x60, kBrake = 0xC0;

class CombinedRun : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string root = scratch.path + "/data";
  std::unique_ptr<m3::Model3> board;
  m3::Special special;
  m3::Bowling bowling;
  std::vector<uint8_t> scud_rom, crom_file;
  int course = -1;       // the player's pick on the program's course select
  int choose_after = 0;  // frames the player takes to pick
  int waited = 0;
  int builds = 0;
  uint8_t in0 = kIdle0;  // input byte 0 the player gives
  uint32_t frames = 0;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(synth::write_combined_set(root, error)) << error;
    board = std::make_unique<m3::Model3>();
    ASSERT_TRUE(board->load_roms(root + "/dayto2pe", error)) << error;
    board->reset();
    ASSERT_TRUE(m3::read_file(root + "/dayto2pe/crom.bin", crom_file, 0x800000));
  }

  // The course callback: Scud's program ROM read once, its music board loaded, the build.
  bool build(int c, m3::scud_graft::Graft& out) {
    ++builds;
    if (scud_rom.empty()) m3::read_file(root + "/scudplus/crom.bin", scud_rom, 0);
    if (board->scud_music.program.empty() && board->scud_music.load(root + "/scudplus")) {
      board->scud_music.reset();
      board->scud_music.gain = board->dsb2.gain;
    }
    std::string error;
    const bool ok = m3::scud_graft::build(board->crom, scud_rom, unsigned(c), out, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  int active_course() const { return special.installed() ? special.graft.course : -1; }

  // One frame of the game thread's loop.
  void frame() {
    board->inputs[0] = in0;
    board->inputs[5] = kWheel;
    board->inputs[6] = kAccel;
    board->inputs[7] = kBrake;
    special.enabled = m3::special_enabled("dayto2pe", course, false, 0);
    special.override_inputs(*board);
    board->run_frame();
    board->audio.clear();
    ++frames;
    const int before = active_course();
    special.step(*board, [this](int c, m3::scud_graft::Graft& g) { return build(c, g); });
    if (special.waiting && course >= 0 && ++waited > choose_after) {
      special.course_wanted = course;
      special.special_car_kind = -1;
      special.mirrored = false;
      special.chosen = true;
      special.waiting = false;
      special.go = true;
      special.pump = 0;
      waited = 0;
    }
    if (active_course() == 4) {
      if (before != 4) bowling.reset();
      bowling.step(*board);
    }
  }

  // Runs frames until done() holds after one; false when it has not within limit frames.
  bool run_until(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  // Holds start for a few frames, then lets it go (one frame run with it released).
  void press_start(int held_frames) {
    in0 = kIdle0 & ~0x10;
    for (int i = 0; i < held_frames; ++i) frame();
    in0 = kIdle0;
    frame();
  }

  uint8_t ram8(uint32_t a) const { return board->ram[a]; }
  uint16_t ram16(uint32_t a) const { return uint16_t(ram8(a) << 8 | ram8(a + 1)); }
  uint32_t ram32(uint32_t a) const { return uint32_t(ram16(a)) << 16 | ram16(a + 2); }
  float ramf(uint32_t a) const {
    const uint32_t u = ram32(a);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  uint32_t report(uint32_t off) const { return ram32(SYNTH_STATE + off); }
  int mode() const { return ram8(kGameMode); }
  int step() const { return ram8(kModeStep); }
  uint32_t rom32(const std::vector<uint8_t>& rom, uint32_t off) const {
    return uint32_t(rom[off]) << 24 | uint32_t(rom[off + 1]) << 16 | uint32_t(rom[off + 2]) << 8 | rom[off + 3];
  }
  std::string where() const {
    return "frame " + std::to_string(frames) + ", mode " + std::to_string(mode()) + " step " + std::to_string(step());
  }
};

TEST_F(CombinedRun, CourseOneRacesOnTheGraftAndLeavesNoTrace) {
  course = 1;
  choose_after = 20;
  special.laps[1] = 2;
  ASSERT_TRUE(run_until([&] { return special.waiting; }, 400)) << where();
  EXPECT_EQ(mode(), 13);
  EXPECT_EQ(step(), 10);
  // While the player chooses, the game sees the wheel centred, no pedals and start released.
  in0 = kIdle0 & ~0x10;
  for (int i = 0; i < 5; ++i) frame();
  in0 = kIdle0;
  ASSERT_TRUE(special.waiting);
  EXPECT_EQ(report(SYNTH_S_INPUTS + 8) >> 8, 0x800000u);
  EXPECT_TRUE(report(SYNTH_S_INPUTS) >> 24 & 0x10);
  EXPECT_EQ(step(), 10) << "the game left its select on its own";

  const std::vector<uint8_t> ram_before = board->ram;
  ASSERT_TRUE(run_until([&] { return special.installed(); }, 40)) << where();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(mode(), 13);
  EXPECT_EQ(step(), 10) << "the graft goes in while the game's own select still waits";
  // The DSB2 plays its stream from the watched start, so the Scud race tune takes over.
  EXPECT_EQ(board->dsb2.play_start, SYNTH_COMB_STREAM);
  EXPECT_TRUE(board->dsb2.muted);
  EXPECT_EQ(board->scud_tune, 1);

  // The pumped accelerator works the game's select on; start at step 12 ends it.
  ASSERT_TRUE(run_until([&] { return step() == 12; }, 100)) << where();
  press_start(3);
  ASSERT_EQ(mode(), 14) << where();
  // The program found the AI lines through the grafted course record and took the laps.
  const uint32_t table = rom32(board->crom, 0x44);
  EXPECT_NE(table, rom32(crom_file, 0x44));
  EXPECT_EQ(report(SYNTH_S_COMB_AI_TABLE), table);
  EXPECT_EQ(report(SYNTH_S_COMB_LAPS), 2u);
  EXPECT_EQ(ram16(kRaceLaps + 2), 2);
  // The RAM image the program copied at boot gives the special mode a start grid and a gain
  // to scale by course 1's factors (1.15 and 2).
  EXPECT_FLOAT_EQ(ramf(SYNTH_COMB_GRID + 4), float(100.0 * 1.15));
  EXPECT_FLOAT_EQ(ramf(SYNTH_COMB_GAIN), 1.5f);

  // The race: cars on the AI lines; a car crossing the bridge turns the position switches.
  ASSERT_FALSE(special.graft.switches.empty());
  const auto& switches = special.graft.switches;
  bool went_high = false, came_back = false;
  int laps_seen = 0, board_done = -1, board_total = 0;
  std::vector<m3::scud_graft::Patch> logged;
  auto watch = [&] {
    if (!special.installed()) return true;
    logged = special.install_record.ram_log;
    for (size_t i = 0; i < switches.size(); ++i) {
      const uint8_t state = special.install_record.switch_states[i];
      if (state > 1) continue;
      const std::vector<uint8_t>& want = state ? switches[i].high_first : switches[i].low_first;
      EXPECT_TRUE(std::equal(want.begin(), want.end(), board->crom.begin() + switches[i].rom_offset))
          << "switch " << i << " state " << int(state) << " at " << where();
      if (state == 1) went_high = true;
      if (state == 0 && went_high) came_back = true;
    }
    int done = 0, total = 0;
    special.lap_board(*board, done, total);
    if (done >= 0) board_done = std::max(board_done, done), board_total = total;
    if (mode() == 15 && ram16(car_slot(0) + car::kLapsDone) != 0xFFFF)
      laps_seen = std::max<int>(laps_seen, ram16(car_slot(0) + car::kLapsDone));
    return false;
  };
  ASSERT_TRUE(run_until([&] { return watch() || mode() == 16; }, 600)) << where();
  EXPECT_EQ(laps_seen, 1);
  EXPECT_EQ(ram16(car_slot(0) + car::kLapsDone), 2);
  // The lap board finds slot 0's line among the AI table's entries.
  EXPECT_EQ(board_done, 2);
  EXPECT_EQ(board_total, 2);
  EXPECT_TRUE(went_high);
  EXPECT_TRUE(came_back);

  // Back at mode 1 the graft is out: the ROM is the file's again and the RAM it patched or the
  // special mode wrote holds what it held before.
  ASSERT_TRUE(run_until([&] { return watch() || mode() == 1; }, 600)) << where();
  frame();
  ASSERT_FALSE(special.installed());
  EXPECT_TRUE(board->crom == crom_file);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(ram_before[kLapsByte], 2) << "the laps byte shows nothing";
  for (const m3::scud_graft::Patch& p : logged)
    for (size_t k = 0; k < p.bytes.size(); ++k)
      ASSERT_EQ(board->ram[p.address + k], ram_before[p.address + k]) << std::hex << "RAM 0x" << p.address + k;
  for (const m3::scud_graft::Patch& p : special.graft.ram_patches)
    EXPECT_TRUE(std::equal(board->ram.begin() + p.address, board->ram.begin() + p.address + p.bytes.size(),
                           ram_before.begin() + p.address))
        << std::hex << "RAM patch at 0x" << p.address;
  for (auto [a, n] :
       {std::pair<uint32_t, int>{m3::scud_graft::kCourseExtentRam, 16}, {m3::scud_graft::kViewPointersRam, 8}})
    EXPECT_TRUE(std::equal(board->ram.begin() + a, board->ram.begin() + a + n, ram_before.begin() + a))
        << std::hex << a;
  EXPECT_EQ(board->scud_tune, 0);
}

TEST_F(CombinedRun, CourseFourCountsABallAndTheShellCarFires) {
  course = 4;
  special.laps[4] = 1;
  ASSERT_TRUE(run_until([&] { return step() == 12 && mode() == 13; }, 600)) << where();
  ASSERT_TRUE(special.installed());
  EXPECT_EQ(special.special_car_kind, -1);
  // Start held on the car select (cursor 1) picks the shell car; letting go starts the race.
  in0 = kIdle0 & ~0x10;
  frame();
  frame();
  EXPECT_EQ(special.special_car_kind, 2);
  in0 = kIdle0;
  frame();
  ASSERT_EQ(mode(), 14) << where();
  EXPECT_EQ(special.special_car_kind, 2);

  ASSERT_TRUE(run_until([&] { return mode() == 15; }, 100)) << where();
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(special.special_car(*board), 2);
  EXPECT_FALSE(special.shell_active);
  press_start(1);
  EXPECT_NE(std::find(special.scud_sound.begin(), special.scud_sound.end(), 0xA01226u), special.scud_sound.end())
      << "no shell fired";

  // Slot 0 drives line 0 through the bowling lane: the pins come down and the ball is counted.
  ASSERT_TRUE(run_until([&] { return !bowling.balls.empty() || mode() != 15; }, 1000)) << where();
  ASSERT_EQ(bowling.balls.size(), 1u) << where();
  EXPECT_EQ(bowling.last_down + bowling.last_left, 10);
  EXPECT_GT(bowling.last_down, 0) << "the car went through the rack";
}

// The other half is the racing course over the Scud tables: it boots and waits for a coin.
TEST_F(CombinedRun, ScudHalfBootsTheRacingCourse) {
  m3::Model3 scud;
  std::string error;
  ASSERT_TRUE(scud.load_roms(root + "/scudplus", error)) << error;
  scud.reset();
  for (int i = 0; i < 30; ++i) {
    scud.run_frame();
    scud.audio.clear();
  }
  auto word = [&](uint32_t a) {
    return uint32_t(scud.ram[a]) << 24 | uint32_t(scud.ram[a + 1]) << 16 | uint32_t(scud.ram[a + 2]) << 8 |
           scud.ram[a + 3];
  };
  EXPECT_EQ(word(SYNTH_STATE + SYNTH_S_MAGIC), SYNTH_MAGIC);
  EXPECT_GE(word(SYNTH_STATE + SYNTH_S_FRAMES), 20u);
  EXPECT_EQ(word(SYNTH_RACE_STATE + SYNTH_R_PHASE), 0u);
  EXPECT_EQ(word(SYNTH_RACE_PATHS), SYNTH_RACE_TABLE);
  // Below the program its crom.bin is the tables' image.
  std::vector<uint8_t> rom;
  ASSERT_TRUE(m3::read_file(root + "/scudplus/crom.bin", rom, 0x800000));
  scud_courses::Images im;
  ASSERT_TRUE(scud_courses::make(synth::combined_tables(), im, error)) << error;
  EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + SYNTH_CROM_OFFSET, im.scud.begin()));
}

}  // namespace
