// The whole program with a fresh data folder of the two title personas: the background jobs
// make every set's font, title scene and logo while the menus run, a second start makes no job,
// and a stop while the jobs run ends the run through shutdown and leaves no marker or scratch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "prep/logo.h"
#include "prep/title_run.h"
#include "prep/title_scene.h"
#include "support/persona_logo.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::TempDir;

class AppPreparerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(x_.start(err)) << err;
    for (const char* set : {"dayto2pe", "scudplus"}) {
      ProgramResult r = test_support::run_program({SYNTHETIC_SET_TOOL, d / ("data/" + std::string(set)), "--as", set});
      ASSERT_TRUE(r.ok()) << r.describe();
    }
  }
  test_support::RunOptions options() const {
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy"};
    o.timeout_seconds = 540;
    return o;
  }
  ProgramResult run(const test_support::RunOptions& o, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test_support::run_program(args, o);
  }
  // Files under the data folder and the cache whose names end in suffix.
  std::vector<std::string> files_ending(const std::string& suffix) const {
    std::vector<std::string> found;
    for (const char* top : {"data", "cache"}) {
      if (!fs::exists(d / top)) continue;
      for (const auto& e : fs::recursive_directory_iterator(d / top)) {
        const std::string name = e.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
          found.push_back(e.path().string());
      }
    }
    return found;
  }
  static std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  TempDir d;

 private:
  test_support::XServer x_;
};

TEST_F(AppPreparerProgram, AFreshDataFolderIsPreparedInTheBackground) {
  test_support::RunOptions o = options();
  o.signal_on_text = "logo: data/dayto2pe/logo.png (";
  o.signal_also_on = {"logo: data/scudplus/logo.png ("};
  ProgramResult r = run(o);
  ASSERT_FALSE(r.timed_out) << r.describe();
  ASSERT_EQ(r.status, 128 + SIGTERM) << r.describe();
  for (const char* set : {"dayto2pe", "scudplus"}) {
    SCOPED_TRACE(set);
    const std::string folder = d / ("data/" + std::string(set));
    const std::string rel = "data/" + std::string(set);
    for (const std::string& line : {"font: " + rel + "/font.png\n", "title picture: " + rel + "/title.scene\n",
                                    "logo: " + std::string(set) + "'s title reached\n"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line << r.describe();
    EXPECT_TRUE(ui::logo_is_current(folder, set));
    EXPECT_TRUE(ui::title_scene_header_ok(folder + "/title.scene"));
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ui::load_png(folder + "/font.png", px, w, h));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 96);
  }
  EXPECT_EQ(read_text(d / "data/scudplus/logo.version"), "2\n");
  EXPECT_TRUE(files_ending(".failed").empty());
  EXPECT_TRUE(files_ending(".tmp").empty());

  // Everything is made: the next start has no job to run, and its title screen shows what was
  // made: the still of the title scene and the logo cut from the persona's title.
  test_support::RunOptions menus = options();
  menus.env.insert(menus.env.end(), {"M3_UI_SHOTS=@title", "M3_UI_SCRIPT=@title+0.5:Return,@main:Escape,@main:Return"});
  ProgramResult again = run(menus, {"--shot-dir", "shots"});
  ASSERT_TRUE(again.ok()) << again.describe();
  for (const char* topic : {"logo: ", "font: ", "title picture: data/"})
    EXPECT_EQ(again.out.find(topic), std::string::npos) << topic << again.describe();
  EXPECT_NE(again.out.find("title picture: 1280x720 in "), std::string::npos) << again.describe();
  const size_t shot = again.out.find("picture: shots/ui_");
  ASSERT_NE(shot, std::string::npos) << again.describe();
  const size_t end = again.out.find('\n', shot);
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ui::load_png(d / again.out.substr(shot + 9, end - shot - 9), px, w, h)) << again.describe();
  EXPECT_EQ(test_support::daytona_logo_problem(px, w, h, h / 3), "");
}

TEST_F(AppPreparerProgram, AStopWhileTheJobsRunLeavesNoMarkerOrScratch) {
  test_support::RunOptions o = options();
  o.signal_on_text = "GPU: ";
  o.signal_delay_seconds = 2;
  ProgramResult r = run(o);
  ASSERT_FALSE(r.timed_out) << r.describe();
  ASSERT_EQ(r.status, 128 + SIGTERM) << r.describe();
  EXPECT_NE((r.out + r.err).find("stop: SIGTERM: saving and ending"), std::string::npos) << r.describe();
  std::printf("stop to exit: %.2f s\n", r.seconds - r.signal_sent_at);
  EXPECT_TRUE(files_ending(".failed").empty()) << r.describe();
  EXPECT_TRUE(files_ending(".tmp").empty()) << r.describe();
  // Whatever was written before the stop is whole.
  for (const char* set : {"dayto2pe", "scudplus"}) {
    const std::string folder = d / ("data/" + std::string(set));
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    for (const char* file : {"/font.png", "/logo.png"}) {
      if (fs::exists(folder + file)) {
        EXPECT_TRUE(ui::load_png(folder + file, px, w, h)) << set << file;
      }
    }
  }
}

}  // namespace
