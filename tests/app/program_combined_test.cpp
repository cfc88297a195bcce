// The combined mode run whole on the combined synthetic set, on the test's own X server: a
// forced Scud course raced inside Daytona USA 2 and left again, course 4's bowling game, a
// course chosen on the program's own course screen, and the recorded dome drawn as Daytona's
// beginner scenery.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "prep/logo.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::TempDir;

namespace {

class AppCombinedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(x_.start(err)) << err;
    ProgramResult r = test_support::run_program({SYNTHETIC_SET_TOOL, d.path + "/data", "--combined"});
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(d.path + "/data/dayto2pe"));
    ASSERT_TRUE(test_support::seed_prepared_set(d.path + "/data/scudplus"));
    std::filesystem::create_directories(d.path + "/save");
    ASSERT_TRUE(test_support::write_text(d.path + "/save/settings.ini", "scud_laps_medium=4\n"));
  }
  // 2000 unthrottled frames of the combined set's Daytona half with the course forced.
  ProgramResult run(std::vector<std::string> env) {
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY="};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.timeout_seconds = 600;
    return test_support::run_program(
        {OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save", "--frames", "2000", "--unthrottled"}, o);
  }

  // The Daytona half with the menus' combined mode on, throttled, for frames board frames.
  ProgramResult run_chosen(const std::string& script, const std::string& shots, int frames) {
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY=", "M3_UI_SCRIPT=" + script,
             "M3_UI_SHOTS=" + shots};
    o.timeout_seconds = 600;
    return test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save", "--size", "640x480",
                                      "--frames", std::to_string(frames)},
                                     o);
  }

  // The Daytona half at the arcade's own size, unthrottled, into folder shots: with script,
  // one F12 picture keyed to what the game shows, the run ended by SIGTERM once the picture is
  // written; without, the picture of frame 1900 of a 2000-frame run.
  ProgramResult run_shots(const std::string& settings, const std::string& shots, const std::string& script) {
    EXPECT_TRUE(test_support::write_text(d.path + "/save/settings.ini", settings));
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY=", "M3_PRINT_DOME=1"};
    o.timeout_seconds = 600;  // bounds a hang
    std::vector<std::string> args = {OSTREL_EXE, "--data",  "data/dayto2pe", "--save",     "save",
                                     "--size",   "496x384", "--unthrottled", "--shot-dir", shots};
    if (script.empty()) {
      args.insert(args.end(), {"--frames", "2000", "--shot-at", "1900"});
    } else {
      args.push_back("--no-menu");
      o.env.push_back("M3_UI_SCRIPT=" + script);
      o.signal_on_text = "picture: " + shots + "/";
    }
    return test_support::run_program(args, o);
  }

  TempDir d;

 private:
  test_support::XServer x_;
};

size_t line_at(const std::string& text, const std::string& start) {
  if (text.rfind(start, 0) == 0) return 0;
  const size_t p = text.find("\n" + start);
  return p == std::string::npos ? p : p + 1;
}

}  // namespace

TEST_F(AppCombinedProgram, ScudCourseOneIsRacedAndLeft) {
  ProgramResult r = run({"M3_SCUD_COURSE=1", "M3_PRINT_BOARD=1"});
  ASSERT_TRUE(r.ok()) << r.describe();
  const size_t in = line_at(r.out, "course: Scud Race's 1\n");
  const size_t tune = line_at(r.out, "music: Scud race tune 1 ");
  const size_t out = line_at(r.out, "course: Daytona's BEGINNER\n");
  ASSERT_NE(in, std::string::npos) << r.describe();
  EXPECT_NE(tune, std::string::npos) << r.describe();
  ASSERT_NE(out, std::string::npos) << r.describe();
  EXPECT_LT(in, out) << r.describe();
  bool done = false;
  for (size_t p = r.err.find("board: frame "); p != std::string::npos; p = r.err.find("board: frame ", p + 1)) {
    unsigned long long frame = 0;
    int laps = 0, total = 0;
    if (std::sscanf(r.err.c_str() + p, "board: frame %llu laps done %d of %d", &frame, &laps, &total) == 3 &&
        laps == 4 && total == 4)
      done = true;
  }
  EXPECT_TRUE(done) << r.describe();
  EXPECT_EQ(line_at(r.err, "Scud course 1: "), std::string::npos) << r.describe();  // the build did not fail
}

// Course 4's line runs through the bowling lane's rack, so the ball is the car rolling through
// it. Each counted ball must match what the car did there: pins fall exactly when the car
// woke pins on its way, the pins left are the ones the simulation still shows upright, and a
// second ball starts from the first one's pins left. (On the second ball the car's line holds
// no pin any more.)
TEST_F(AppCombinedProgram, CourseFourCountsWhatTheBallHit) {
  ProgramResult r = run({"M3_SCUD_COURSE=4", "M3_PRINT_BOWLING=2"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(line_at(r.out, "course: Scud Race's 4\n"), std::string::npos) << r.describe();
  struct Ball {
    int number, down, left;
    int woken = 0;           // most pins awake while the car was within 10 of the rack centre
    bool rolled = false;     // the car came within 2 of the rack centre in the rolling phase
    int upright_after = -1;  // upright pins at the first line after the count
  };
  std::vector<Ball> balls;
  Ball pending{0, 0, 0};
  for (size_t p = r.err.find("bowling "); p != std::string::npos; p = r.err.find("bowling ", p + 1)) {
    const char* line = r.err.c_str() + p;
    unsigned long long frame = 0;
    int number = 0, down = 0, left = 0, phase = 0, awake = 0, upright = 0;
    unsigned t = 0;
    float x, y, z, vx, vy, vz, dist;
    if (std::sscanf(line, "bowling frame %llu: ball %d, %d down, %d left", &frame, &number, &down, &left) == 4) {
      pending.number = number, pending.down = down, pending.left = left;
      balls.push_back(pending);
      pending = Ball{0, 0, 0};
    } else if (std::sscanf(line, "bowling f%llu: car %f %f %f v %f %f %f dist %f phase %d t %u, awake %d upright %d",
                           &frame, &x, &y, &z, &vx, &vy, &vz, &dist, &phase, &t, &awake, &upright) == 12) {
      if (!balls.empty() && balls.back().upright_after < 0) balls.back().upright_after = upright;
      if (phase == 2 && dist < 10) pending.woken = std::max(pending.woken, awake);
      if (phase == 2 && dist < 2) pending.rolled = true;
    }
  }
  ASSERT_GE(balls.size(), 2u) << r.describe();
  bool first = true;  // the first ball of a frame, thrown at a full rack
  for (size_t i = 0; i < balls.size(); ++i) {
    const Ball& b = balls[i];
    SCOPED_TRACE("ball " + std::to_string(b.number));
    EXPECT_EQ(b.number, int(i + 1));
    EXPECT_TRUE(b.rolled);
    EXPECT_EQ(b.down > 0, b.woken > 0) << b.down << " down, " << b.woken << " woken";
    EXPECT_EQ(b.left, b.upright_after);
    EXPECT_EQ(b.down + b.left, first ? 10 : balls[i - 1].left);
    first = !first || b.down == 10;
  }
  EXPECT_GT(balls[0].down, 0);
  EXPECT_LT(balls[0].down, 10);
  EXPECT_EQ(balls[1].down, 0);
}

// The game waits at its select; the program's course screen opens over it (window mode 3) and
// a scripted Right and Enter choose Scud Race's course 2, which the race then runs on. The
// course packs are current-looking files that fail to load, so the choice is answered without
// scenery. The keys and the picture wait for the course screen to stand still, however long
// the game takes to reach its select.
TEST_F(AppCombinedProgram, CourseChosenOnTheProgramsCourseScreen) {
  ASSERT_TRUE(test_support::write_text(d.path + "/save/settings.ini", "scud_laps_medium=4\nscud_courses=1\n"));
  for (const char* set : {"dayto2pe", "scudplus"})
    ASSERT_TRUE(test_support::seed_prepared_set(d.path + "/data/" + set));
  std::filesystem::create_directories(d.path + "/cache/scudplus");
  const uint8_t head[8] = {'D', 'O', 'M', 'E', 21, 0, 0, 0};
  for (int c = 0; c < 5; ++c)
    ASSERT_TRUE(test_support::write_bytes(d.path + "/cache/scudplus/scenery" + std::to_string(c) + ".bin", head, 8));
  ProgramResult r = run_chosen("@course-select:Right,@course-select:Return", "@course-select", 1200);
  ASSERT_TRUE(r.ok()) << r.describe();
  const size_t chosen = line_at(r.out, "our course select: Scud Race's 2\n");
  const size_t raced = line_at(r.out, "course: Scud Race's 2\n");
  ASSERT_NE(chosen, std::string::npos) << r.describe();
  ASSERT_NE(raced, std::string::npos) << r.describe();
  EXPECT_LT(chosen, raced) << r.describe();
  EXPECT_EQ(r.out.find("our course select: Scud Race's", chosen + 1), std::string::npos) << r.describe();

  // The course screen in a picture: its five grey cards over the game (no card pictures here).
  size_t most_grey = 0;
  for (const auto& e : std::filesystem::directory_iterator(d.path + "/save/shots")) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!ui::load_png(e.path().string(), px, w, h)) continue;
    size_t grey = 0;
    for (uint32_t p : px) grey += (p & 0xFFFFFF) == 0x333333;
    most_grey = std::max(most_grey, grey);
  }
  EXPECT_GT(most_grey, size_t(640 * 480 / 5)) << r.describe();
}

namespace {

// Pixels of the course view's band below the test picture's ground (rows 262-345 of the
// 496 x 384 picture, columns 0-247): the red of the board's own scenery quad and the grey of
// the recorded course's posts.
struct ViewBand {
  size_t red = 0, grey = 0;
};

ViewBand view_band(const std::string& png) {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ViewBand b;
  if (!ui::load_png(png, px, w, h) || w != 496 || h != 384) return b;
  for (int y = 262; y <= 345; ++y)
    for (int x = 0; x < 248; ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      const int r = int(p & 0xFF), g = int(p >> 8 & 0xFF), bl = int(p >> 16 & 0xFF);
      b.red += r > 160 && g < 80 && bl < 80;
      b.grey += r > 90 && std::abs(r - g) < 24 && std::abs(g - bl) < 24 && std::abs(r - bl) < 24;
    }
  return b;
}

}  // namespace

// The combined set's Daytona half shows its own beginner scenery node in a course view; with
// the BEGINNER setting on, the dome (recorded here by scenery_pack from the racing course under
// the dome's preset) is that scenery: the scene builder asks the pack for its items at the
// view's camera and draws them in the node's place, so the red quad goes and the recorded
// posts appear. The same run with the setting off keeps the quad.
TEST_F(AppCombinedProgram, DomeDrawnAsDaytonasBeginnerScenery) {
  ProgramResult made =
      test_support::run_program({SYNTHETIC_SET_TOOL, d.path + "/data/daytona2", "--set", "daytona2", "--course"});
  ASSERT_TRUE(made.ok()) << made.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(d.path + "/data/daytona2"));
  test_support::RunOptions in_scratch;
  in_scratch.dir = d.path;  // the recording's code cache stays in the scratch folder too
  in_scratch.timeout_seconds = 300;
  ProgramResult recorded =
      test_support::run_program({SCENERY_PACK_TOOL, "record", "data", "dome", "cache/daytona2/dome.bin"}, in_scratch);
  ASSERT_TRUE(recorded.ok()) << recorded.describe();

  // The dome loads in the background, as long as it takes: the picture is the first game
  // picture from frame 1900 on that the program shows drawn from a pack.
  ProgramResult dome = run_shots("scud_laps_medium=4\nbeginner=1\n", "shots_dome", "@frame1900:Wait,@pack:F12");
  ASSERT_FALSE(dome.timed_out) << dome.describe();
  ASSERT_EQ(dome.status, 128 + SIGTERM) << dome.describe();
  ProgramResult own = run_shots("scud_laps_medium=4\nbeginner=0\n", "shots_own", "");
  ASSERT_TRUE(own.ok()) << own.describe();

  // Only the run with the dome asks a pack, at the course view's camera, and gets items.
  EXPECT_NE(dome.err.find("dome: camera -0.0 3.0 -8.0, nearest samples "), std::string::npos) << dome.describe();
  unsigned long long still = 0;
  const size_t at = dome.err.find("dome: playhead ");
  ASSERT_NE(at, std::string::npos) << dome.describe();
  EXPECT_EQ(std::sscanf(dome.err.c_str() + dome.err.find(", ", at + 15) + 2, "%llu still", &still), 1);
  EXPECT_GT(still, 100u);
  EXPECT_EQ(own.err.find("dome: "), std::string::npos) << own.describe();
  EXPECT_EQ(line_at(dome.err, "the dome: "), std::string::npos) << dome.describe();  // it loaded

  const size_t shot = dome.out.find("picture: shots_dome/f");
  ASSERT_NE(shot, std::string::npos) << dome.describe();
  const std::string picture = dome.out.substr(shot + 9, dome.out.find('\n', shot) - shot - 9);
  unsigned long long frame = 0;
  ASSERT_EQ(std::sscanf(picture.c_str(), "shots_dome/f%llu.png", &frame), 1) << picture;
  EXPECT_GE(frame, 1900u) << picture;
  const ViewBand with = view_band(d.path + "/" + picture);
  const ViewBand without = view_band(d.path + "/shots_own/f001900.png");
  EXPECT_GT(without.red, 2500u);
  EXPECT_LT(without.grey, 50u);
  EXPECT_LT(with.red, 20u);
  EXPECT_GT(with.grey, 1000u);
}
