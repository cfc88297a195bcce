// The program started in its menus, driven by M3_UI_SCRIPT on the test's own X server with
// the software Vulkan driver: from the title to the game and the pause menu and back, a
// setting changed in a menu, and a quit from the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/settings.h"

#include "support/stb_image_static.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::fields_of;
using test_support::lines_of;
using test_support::ProgramResult;
using test_support::read_text;
using test_support::TempDir;
namespace fs = std::filesystem;

class AppMenuProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(x_.start(err)) << err;
    ProgramResult r = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/dayto2pe", "--quiet"});
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  }
  // No --no-menu: the run starts in the menus.
  ProgramResult run(const std::string& script, const std::string& shots = "") {
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy", "M3_UI_SCRIPT=" + script};
    if (!shots.empty()) o.env.push_back("M3_UI_SHOTS=" + shots);
    o.timeout_seconds = 240;
    return test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"}, o);
  }
  std::string x_display() const { return x_.display_env(); }
  TempDir d;

 private:
  test_support::XServer x_;
};

namespace {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  bool load(const std::string& path) {
    int channels = 0;
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!p) return false;
    rgb.assign(p, p + size_t(w) * size_t(h) * 3);
    stbi_image_free(p);
    return true;
  }
  // The share of the synthetic game's blue tile background in a band at the right, where the
  // menus put nothing.
  double blue_at_right() const {
    int n = 0, pass = 0;
    for (int y = h * 42 / 100; y < h * 55 / 100; ++y)
      for (int x = w * 86 / 100; x < w * 97 / 100; ++x, ++n) {
        const uint8_t* q = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        pass += q[2] > 100 && q[2] > q[0] + 40 && q[2] > q[1] + 20;
      }
    return n ? double(pass) / n : 0;
  }
};

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  if (fs::exists(folder))
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A pad START leaves the title, Return plays; a pad START tap starts the synthetic race, a
// second tap during it pauses at once; Escape resumes from the pause menu, F10 dumps in the
// game, Escape pauses again and Up with Return in one picture quits. Each step waits for its
// screen; the seconds after it leave each mode a row of the dump's history (a row a second)
// and the main menu's picture taken before Return.
TEST_F(AppMenuProgram, FromTheMenuIntoTheGameThePauseMenuAndOut) {
  ProgramResult r =
      run("@title:PadStart,@main+0.5:Return,@game+1:PadStart,@game+3:PadStart,@pause+3:Escape,"
          "@game+3:F10,@game+1:Escape,@pause:Up,@pause:Return",
          "@main,@pause");
  ASSERT_TRUE(r.ok()) << r.describe();

  std::vector<fs::path> shots = files_in(d / "save/shots");
  ASSERT_EQ(shots.size(), 2u) << r.describe();
  Picture main_menu, paused;
  ASSERT_TRUE(main_menu.load(shots[0])) << shots[0];
  ASSERT_TRUE(paused.load(shots[1])) << shots[1];
  ASSERT_EQ(main_menu.w, paused.w);
  EXPECT_NE(main_menu.rgb, paused.rgb);
  // The paused game behind the pause menu; the title picture has none of it.
  EXPECT_GT(paused.blue_at_right(), 0.1) << shots[1];  // dimmed under the menu
  EXPECT_LT(main_menu.blue_at_right(), 0.02) << shots[0];

  std::vector<fs::path> dumps = files_in(d / "save/dumps");
  ASSERT_EQ(dumps.size(), 1u) << r.describe();
  std::vector<std::string> rows = lines_of(read_text(dumps[0] / "history.csv"));
  ASSERT_GE(rows.size(), 3u) << r.describe();
  // ui_mode (column 10) runs 0 (menu), 1 (game), 2 (paused), 1 again; the race shows as 0e.
  std::vector<std::string> modes;
  bool race = false;
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> cols = fields_of(rows[i]);
    ASSERT_GE(cols.size(), 12u) << rows[i];
    if (modes.empty() || modes.back() != cols[10]) modes.push_back(cols[10]);
    race = race || (cols[10] != "0" && cols[11] == "0e");
  }
  EXPECT_EQ(modes, (std::vector<std::string>{"0", "1", "2", "1"})) << read_text(dumps[0] / "history.csv");
  EXPECT_TRUE(race) << read_text(dumps[0] / "history.csv");
}

// Main menu, Settings, Widescreen flipped; back, Link play, the host's address typed into its
// field; Escape back to the main menu, Escape onto Quit and Return quit with status 0.
// settings.ini has both. Each key waits for the screen it is meant for.
TEST_F(AppMenuProgram, SettingsAndTypedTextFromTheMenuReachTheFileAndQuitEndsTheRun) {
  ProgramResult r =
      run("@title:Return,@main:Down,@main:Down,@main:Return,@settings:Down,@settings:Return,@settings:Escape,@main:Up,"
          "@main:Return,@link-play:Down,@link-play:Return,@editing:=10.1.2.3 x,@editing:Return,@link-play:Escape,"
          "@main:Escape,@main:Return");
  ASSERT_TRUE(r.ok()) << r.describe();
  ui::Settings saved;
  ui::read_settings(saved, d / "save/settings.ini");
  EXPECT_NE(saved.widescreen, ui::Settings{}.widescreen) << read_text(d / "save/settings.ini");
  EXPECT_EQ(saved.link_address, "10.1.2.3x") << read_text(d / "save/settings.ini");  // the field drops the space
  EXPECT_NE(r.out.find(" game frames in "), std::string::npos) << r.describe();
}

// The menu music plays behind the menus before the game is played: the captured sound holds
// it, and with menu_music 0 nothing but silence. Return leaves the title; four seconds of the
// main menu later Escape goes onto Quit and Return quits.
TEST_F(AppMenuProgram, MenuMusicBeforeTheGameAndNoneWithTuneZero) {
  struct Case {
    const char* settings;
    bool heard;
  };
  // The set with its music program playing (the fixture's is quiet).
  fs::remove_all(d / "data/dayto2pe");
  ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/dayto2pe"});
  ASSERT_TRUE(made.ok()) << made.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  for (const Case& c : {Case{"", true}, Case{"menu_music = 0\n", false}}) {
    SCOPED_TRACE(c.settings);
    fs::remove_all(d / "save");
    fs::create_directories(d / "save");
    if (*c.settings) test_support::write_text(d / "save/settings.ini", c.settings);
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x_display(), "SDL_AUDIODRIVER=dummy", "M3_AUDIO_WAV=capture.wav",
             "M3_UI_SCRIPT=@title:Return,@main+4:Escape,@main:Return"};
    o.timeout_seconds = 240;
    ProgramResult r = test_support::run_program({OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"}, o);
    ASSERT_TRUE(r.ok()) << r.describe();
    const std::string wav = read_text(d / "capture.wav");
    ASSERT_GE(wav.size(), 44u) << r.describe();
    int peak = 0;
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
      peak = std::max(peak, std::abs(int(int16_t(uint16_t(uint8_t(wav[at])) | uint16_t(uint8_t(wav[at + 1])) << 8))));
    if (c.heard) EXPECT_GT(peak, 1000) << wav.size() << " bytes\n" << r.describe();
    else EXPECT_EQ(peak, 0) << wav.size() << " bytes\n" << r.describe();
  }
}
