// The ostrel program run whole: command-line exits, and runs of the synthetic set on the
// test's own X server with the software Vulkan driver: pictures at the listed frames, what
// they show, and the level of the captured sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ui/settings.h"
#include "plat/rom_file.h"

#include "support/stb_image_static.h"
#include "support/dome_pack_fixture.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "support/forged_zips.h"
#include "synthetic_set/synthetic_set.h"

using test_support::fields_of;
using test_support::lines_of;
using test_support::ProgramResult;
using test_support::read_text;
using test_support::TempDir;

// Every run has this test's own X server and scratch folder, and its sound goes nowhere.
class AppProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(x_.start(err)) << err;
  }
  ProgramResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return run_in(d.path, std::move(args), std::move(env));
  }
  ProgramResult run_in(const std::string& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), OSTREL_EXE);
    test_support::RunOptions o;
    o.dir = dir;
    o.env = {x_.display_env(), "SDL_AUDIODRIVER=dummy"};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.timeout_seconds = 240;
    return test_support::run_program(args, o);
  }
  // The synthetic set in data/dayto2pe.
  void make_set(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {SYNTHETIC_SET_TOOL, d / "data/dayto2pe"};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult r = test_support::run_program(args);
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
  }

  TempDir d;
  std::string display_env() const { return x_.display_env(); }

 private:
  test_support::XServer x_;
};

namespace {

bool has_line(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

// threads.txt: a row whose name column (the third) is the name.
bool has_row_named(const std::string& text, const std::string& name) {
  for (const std::string& line : lines_of(text)) {
    char cpu[32], id[32], n[64];
    if (std::sscanf(line.c_str(), "%31s %31s %63s", cpu, id, n) == 3 && n == name) return true;
  }
  return false;
}

struct Picture {
  int w = 0, h = 0, channels = 0;
  std::vector<uint8_t> rgb;
  bool load(const std::string& path) {
    unsigned char* p = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!p) return false;
    rgb.assign(p, p + size_t(w) * size_t(h) * 3);
    stbi_image_free(p);
    return true;
  }
};

struct Rgb {
  int r, g, b;
};
using PixelTest = bool (*)(Rgb);

// The share of the pixels in [x0, x1) x [y0, y1) that pass the test.
double share(const Picture& p, int x0, int y0, int x1, int y1, PixelTest test) {
  int n = 0, pass = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) {
      const uint8_t* q = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
      pass += test(Rgb{q[0], q[1], q[2]});
    }
  return n ? double(pass) / n : 0;
}

bool near(Rgb c, Rgb want, int tolerance) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance;
}
bool blue(Rgb c) { return c.b > 100 && c.b > c.r + 40 && c.b > c.g + 20; }

// What the synthetic set draws, at 1280 x 720: the arcade picture 1.875 times, with 93
// arcade columns of margin on each side. The regions hold in every frame of the set (the
// camera sways and the cube spins), and the scene may be a few frames older than the tiles.
struct RegionCheck {
  const char* what;
  int x0, y0, x1, y1;
  PixelTest test;
  double at_least;
};
const RegionCheck kSyntheticPicture[] = {
    // Tile layer 1: the HUD box's fill, palette colour (2, 4, 12) of 31.
    {"HUD box fill", 350, 25, 480, 65,
     [](Rgb c) {
       return near(c, {16, 33, 99}, 24);
     },
     0.9},
    // Tile layer 3 behind the scene, where no model comes: the blue background.
    {"tile background", 1100, 300, 1250, 400, blue, 0.5},
    // The ground quad with its VROM texture: green squares and a grey road.
    {"ground", 500, 450, 760, 476, [](Rgb c) { return c.g > 90 && c.g > c.r + 40 && c.g > c.b + 40; }, 0.7},
    // The cube with the queued checkerboard texture: covers the background, with dark and
    // bright squares.
    {"cube", 450, 300, 560, 395, [](Rgb c) { return !blue(c); }, 0.7},
    {"cube's dark squares", 450, 300, 560, 395, [](Rgb c) { return c.r + c.g + c.b < 180; }, 0.2},
    {"cube's bright squares", 450, 300, 560, 395, [](Rgb c) { return c.r + c.g + c.b > 300; }, 0.08},
};

// The HUD box's top border (colour (12, 28, 31) of 31): one row of it in lines 8 to 29.
double hud_border(const Picture& p) {
  double best = 0;
  for (int y = 8; y < 30; ++y)
    best = std::max(best, share(p, 300, y, 480, y + 1, [](Rgb c) { return near(c, {99, 231, 255}, 40); }));
  return best;
}

// The captured sound: 16-bit stereo samples after the 44-byte header.
struct SoundLevel {
  size_t samples = 0;
  double rms = 0;
  double loud_blocks = 0;  // share of 0.1 s blocks with an RMS above 100
  int clipped_runs = 0;    // runs of 3 or more samples of a channel at full scale
};
SoundLevel sound_level(const std::string& wav) {
  SoundLevel s;
  if (wav.size() < 44) return s;
  std::vector<int16_t> v((wav.size() - 44) / 2);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = int16_t(uint16_t(uint8_t(wav[44 + 2 * i])) | uint16_t(uint8_t(wav[45 + 2 * i])) << 8);
  s.samples = v.size();
  double sum = 0;
  for (int16_t x : v) sum += double(x) * x;
  s.rms = v.empty() ? 0 : std::sqrt(sum / double(v.size()));
  const size_t block = 8820;
  int blocks = 0, loud = 0;
  for (size_t i = 0; i + block <= v.size(); i += block, ++blocks) {
    double b = 0;
    for (size_t k = i; k < i + block; ++k) b += double(v[k]) * v[k];
    loud += std::sqrt(b / block) > 100;
  }
  s.loud_blocks = blocks ? double(loud) / blocks : 0;
  for (int ch = 0; ch < 2; ++ch) {
    int run = 0;
    for (size_t i = size_t(ch); i < v.size(); i += 2) {
      run = (v[i] >= 32767 || v[i] <= -32767) ? run + 1 : 0;
      if (run == 3) ++s.clipped_runs;
    }
  }
  return s;
}

}  // namespace

TEST_F(AppProgram, VersionHelpAndUnknownOption) {
  ProgramResult v = run({"--version"});
  ASSERT_EQ(v.status, 0) << v.describe();
  EXPECT_EQ(v.out, "Ostrel 0.1.12\n");
  for (const char* h : {"--help", "-h"}) {
    ProgramResult r = run({h});
    ASSERT_EQ(r.status, 0) << h << "\n" << r.describe();
    EXPECT_EQ(r.out.rfind("ostrel [--data DIR] [--save DIR]", 0), 0u) << h;
    EXPECT_TRUE(r.err.empty());
  }
  ProgramResult u = run({"--frobnicate", "--version"});
  ASSERT_EQ(u.status, 2) << u.describe();
  EXPECT_EQ(u.err, "unknown option --frobnicate\n");
  EXPECT_EQ(u.out.rfind("ostrel [--data DIR]", 0), 0u);  // the usage text; --version not reached
  EXPECT_FALSE(std::filesystem::exists(d / "save"));
}

TEST_F(AppProgram, NoMenuWithAnEmptyDataFolder) {
  std::filesystem::create_directories(d / "data");
  ProgramResult r = run({"--no-menu", "--save", "s"});
  ASSERT_EQ(r.status, 1) << r.describe();
  EXPECT_EQ(r.err.rfind("data: no game made in data/: ", 0), 0u) << r.err;
}

namespace {

// dayto2pe.zip forged around the synthetic program, in folder; damaged: one chip's stored data
// no longer matches its CRC-32.
void forge_synthetic_zip(const std::string& folder, bool damaged) {
  std::filesystem::create_directories(folder);
  std::string error;
  forge::Options opt;
  ASSERT_TRUE(
      forge::plant_crom("dayto2pe", synth::program_image(synth::step21()), SYNTH_CROM_OFFSET, opt.images, error))
      << error;
  if (damaged) opt.damaged.insert(forge::set_chips("dayto2pe").back().name);
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", folder, opt, error)) << error;
}

}  // namespace

// From an empty data folder the first-run screen shows, takes the zip M3_ROMS_DROP hands in once
// the screen stands, makes the set, and start-up goes on with it: the synthetic game runs
// behind the menus until the script quits from the main menu. Escape leaves the title; Escape
// and Return in one picture quit.
TEST_F(AppProgram, FirstRunScreenMakesTheGameFromADroppedZip) {
  forge_synthetic_zip(d / "zips", false);
  std::filesystem::create_directories(d / "data/dayto2pe");
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));  // the set the import makes
  ProgramResult r = run({"--save", "save", "--shot-dir", "shots"},
                        {"M3_ROMS_DROP=@roms:zips/dayto2pe.zip", "M3_UI_SHOTS_ROMS=@roms",
                         "M3_UI_SCRIPT=@title:Escape,@main:Escape,@main:Return", "HOME=" + d.path});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(d / "data/dayto2pe/romset.json")) << r.describe();
  EXPECT_TRUE(has_line(r.out, "picture: shots/roms.png")) << r.out;
  Picture roms;
  ASSERT_TRUE(roms.load(d / "shots/roms.png"));
  EXPECT_EQ(roms.w, 1280);
  EXPECT_EQ(roms.h, 720);
  // The screen's text in the backdrop: some bright pixels, most not.
  const double bright = share(roms, 0, 0, roms.w, roms.h, [](Rgb c) { return c.r + c.g + c.b > 600; });
  EXPECT_GT(bright, 0.001);
  EXPECT_LT(bright, 0.3);
  const size_t at = r.out.find(" game frames in ");
  ASSERT_NE(at, std::string::npos) << r.describe();
  const size_t line = r.out.rfind('\n', at);
  EXPECT_GT(std::atoll(r.out.c_str() + (line == std::string::npos ? 0 : line + 1)), 60) << r.out;
}

// With no dialog program on PATH, "Choose zips…" takes a typed path: Enter on it, the text
// through SDL's text input, Enter again hands it in like a dropped file.
TEST_F(AppProgram, FirstRunScreenTakesATypedPathWithoutADialog) {
  forge_synthetic_zip(d / "my zips", false);
  std::filesystem::create_directories(d / "data/dayto2pe");
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));  // the set the import makes
  // The text and its Enter in one picture once the field is open.
  ProgramResult r = run({"--save", "save"},
                        {"PATH=/nonexistent", "HOME=" + d.path,
                         "M3_UI_SCRIPT=@roms:Return,@editing:=~/my zips/dayto2pe.zip,@editing:Return,@title:Escape,"
                         "@main:Escape,@main:Return"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(d / "data/dayto2pe/romset.json")) << r.describe();
  EXPECT_NE(r.out.find(" game frames in "), std::string::npos) << r.describe();
}

// A damaged zip makes nothing: the screen stays until the script chooses Quit (the third
// choice), and the program ends there normally without a game.
TEST_F(AppProgram, FirstRunScreenWithADamagedZipStaysUntilQuit) {
  forge_synthetic_zip(d / "zips", true);
  ProgramResult r = run({"--save", "save"}, {"M3_ROMS_DROP=0.2:zips/dayto2pe.zip", "HOME=" + d.path,
                                             "M3_UI_SCRIPT=4:Down,4.3:Down,4.6:Return"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_GE(r.seconds, 4.5);
  EXPECT_FALSE(std::filesystem::exists(d / "data/dayto2pe/romset.json"));
  EXPECT_EQ(r.out.find(" game frames in "), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(d / "save/settings.ini"));
}

// SIGTERM ends the first-run screen as it ends a run: after its clean-up, with 128 + 15.
TEST_F(AppProgram, StopSignalEndsTheFirstRunScreen) {
  test_support::RunOptions o;
  o.dir = d.path;
  o.env = {display_env(), "SDL_AUDIODRIVER=dummy", "HOME=" + d.path, "M3_UI_SHOTS_ROMS=0.2"};
  o.timeout_seconds = 120;
  o.signal_on_text = "picture: shots/roms.png";
  ProgramResult r = test_support::run_program({OSTREL_EXE, "--save", "save", "--shot-dir", "shots"}, o);
  ASSERT_TRUE(r.started) << r.describe();
  ASSERT_FALSE(r.timed_out) << r.describe();
  ASSERT_GE(r.signal_sent_at, 0) << r.describe();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.describe();
  EXPECT_LT(r.seconds - r.signal_sent_at, 10) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(d / "save/settings.ini"));
}

// With --data or --no-menu the screen never runs: the start ends with its usual failure, no
// picture, no set made.
TEST_F(AppProgram, FirstRunScreenNeverRunsWithDataOrNoMenu) {
  forge_synthetic_zip(d / "zips", false);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--data", "data/dayto2pe"}, std::vector<std::string>{"--no-menu"}}) {
    args.insert(args.end(), {"--save", "save", "--shot-dir", "shots"});
    ProgramResult r = run(args, {"M3_ROMS_DROP=0:zips/dayto2pe.zip", "M3_UI_SHOTS_ROMS=0", "HOME=" + d.path});
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.describe();
    EXPECT_FALSE(std::filesystem::exists(d / "shots/roms.png")) << args[0];
    EXPECT_FALSE(std::filesystem::exists(d / "data/dayto2pe")) << args[0];
  }
}

TEST_F(AppProgram, ControllerListing) {
  ProgramResult r = run({"--controllers"});
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.describe();
  if (r.status == 1) {
    EXPECT_EQ(r.err.rfind("SDL: ", 0), 0u);
    return;
  }
  EXPECT_FALSE(r.out.empty());
  EXPECT_FALSE(std::filesystem::exists(d / "save"));  // nothing else happens in this mode
}

TEST_F(AppProgram, InlineScenesAndDisplayOverrides) {
  make_set();
  std::filesystem::create_directories(d / "save");
  test_support::write_text(d / "save/settings.ini", "fullscreen = 0\nwidescreen = 1\n");
  ProgramResult r =
      run({"--data", "data/dayto2pe", "--save", "save", "--frames", "30", "--size", "640x480", "--fullscreen", "--4:3"},
          {"M3_SCENE_INLINE=1"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_FALSE(has_line(r.out, "scene thread:")) << r.out;
  EXPECT_TRUE(has_line(r.out, "time dropped for running slow: ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "30 game frames in ")) << r.out;
  // The overrides of this run never reach the file.
  ui::Settings back;
  ASSERT_TRUE(ui::read_settings(back, d / "save/settings.ini"));
  EXPECT_FALSE(back.fullscreen);
  EXPECT_TRUE(back.widescreen);
}

TEST_F(AppProgram, EmptySaveFolderIsTheCurrentFolder) {
  make_set();
  ProgramResult r = run({"--data", "data/dayto2pe", "--frames", "5", "--save"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(d / "settings.ini"));
  EXPECT_TRUE(std::filesystem::exists(d / "dayto2pe/eeprom.bin"));
}

// The picture loop held to 5 pictures a second while the game runs unthrottled: the listed
// frames still get their pictures, named by them.
TEST_F(AppProgram, ShotsAtListedFramesWhateverTheSpeed) {
  make_set({"--quiet"});
  ProgramResult r = run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "240", "--unthrottled",
                         "--shot-at", "30,31,200", "--shot-dir", "shots"},
                        {"M3_PICTURE_MS=200"});
  ASSERT_TRUE(r.ok()) << r.describe();
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(d / "shots")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f000030.png", "f000031.png", "f000200.png"})) << r.out;
  EXPECT_TRUE(has_line(r.out, "240 game frames in ")) << r.out;
}

TEST_F(AppProgram, SyntheticSetUnderXvfb) {
  make_set();
  // A hand-edited settings file comes back in its normal form.
  std::filesystem::create_directories(d / "save");
  test_support::write_text(d / "save/settings.ini", "msaa=3\njunk\nfullscreen = 1\n");
  ProgramResult r = run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "600", "--unthrottled",
                         "--shot-at", "100,500", "--shot-dir", "shots"},
                        {"M3_AUDIO_WAV=capture.wav"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_TRUE(has_line(r.out, "GPU: ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "time: game thread: board ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "scene thread: building ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "motion smoothing: 0 pictures")) << r.out;
  EXPECT_FALSE(has_line(r.out, "time dropped for running slow")) << r.out;  // --unthrottled
  EXPECT_TRUE(has_line(r.out, "600 game frames in ")) << r.out;

  // One picture at each listed frame, named by it: the game waits for the picture loop there.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(d / "shots")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::string>{"f000100.png", "f000500.png"})) << r.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(has_line(r.out, "picture: shots/" + name)) << r.out;
    EXPECT_EQ(read_text(d / ("shots/" + name)).substr(0, 8), "\x89PNG\r\n\x1a\n");
    Picture p;
    ASSERT_TRUE(p.load(d / ("shots/" + name)));
    ASSERT_EQ(p.w, 1280);  // the window's pixel size under Xvfb: the render size
    ASSERT_EQ(p.h, 720);
    EXPECT_EQ(p.channels, 3);  // written without alpha
    for (const RegionCheck& c : kSyntheticPicture)
      EXPECT_GE(share(p, c.x0, c.y0, c.x1, c.y1, c.test), c.at_least) << c.what;
    EXPECT_GE(hud_border(p), 0.8) << "HUD box border";
  }

  EXPECT_EQ(std::filesystem::file_size(d / "save/dayto2pe/eeprom.bin"), 128u);
  EXPECT_EQ(std::filesystem::file_size(d / "save/dayto2pe/backup.bin"), 0x20000u);
  std::string ini = read_text(d / "save/settings.ini");
  EXPECT_EQ(ini.rfind("# Ostrel settings\n", 0), 0u);
  EXPECT_NE(ini.find("\nmsaa = 2\n"), std::string::npos);
  EXPECT_EQ(ini.find("junk"), std::string::npos);
  // The Daytona block was taken from the game's EEPROM, with free play.
  EXPECT_NE(ini.find("\ncoin_setting = 27\n"), std::string::npos);
  ui::Settings back;
  ASSERT_TRUE(ui::read_settings(back, d / "save/settings.ini"));
  EXPECT_TRUE(back.daytona.given);
  EXPECT_FALSE(back.scud.given);

  std::string wav = read_text(d / "capture.wav");
  ASSERT_GE(wav.size(), 44u);
  auto le32 = [&](size_t o) {
    return uint32_t(uint8_t(wav[o])) | uint32_t(uint8_t(wav[o + 1])) << 8 | uint32_t(uint8_t(wav[o + 2])) << 16 |
           uint32_t(uint8_t(wav[o + 3])) << 24;
  };
  auto le16 = [&](size_t o) { return uint32_t(uint8_t(wav[o])) | uint32_t(uint8_t(wav[o + 1])) << 8; };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le16(20), 1u);
  EXPECT_EQ(le16(22), 2u);
  EXPECT_EQ(le32(24), 44100u);
  EXPECT_EQ(le32(28), 176400u);
  EXPECT_EQ(le16(32), 4u);
  EXPECT_EQ(le16(34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(40), wav.size() - 44);
  EXPECT_EQ(le32(4), wav.size() - 8);
  // The sound board's notes and the music board's stream, at a sane level.
  SoundLevel level = sound_level(wav);
  EXPECT_GE(level.samples, 17640u);  // 0.2 s at least: the capture holds what the audio device took
  EXPECT_GT(level.rms, 300);
  EXPECT_GE(level.loud_blocks, 0.5);
  EXPECT_EQ(level.clipped_runs, 0);
}

// Damaged data and save files, each in a whole run: the program says what is wrong in one
// line, plays on where it can (a silent music or drive board, default settings, a fresh
// EEPROM), ends within its bound, and loses no file.
TEST_F(AppProgram, DamagedFilesEachSayOneLine) {
  const std::string hint = plat::kSetFolderHint;
  struct Case {
    const char* name;
    const char* shell;  // run in the case's folder before the program
    int status;
    std::string line;  // a line of stderr
    const char* kept;  // a file that must be there afterwards (or "")
  } cases[] = {
      {"music program a folder", "rm data/dayto2pe/dsb_prog.bin && mkdir data/dayto2pe/dsb_prog.bin", 0,
       "music board: data/dayto2pe/dsb_prog.bin not a regular file: the set plays without music", ""},
      {"no drive program", "rm data/dayto2pe/drive_prog.bin", 0,
       "drive board: data/dayto2pe/drive_prog.bin missing: the set plays without force feedback", ""},
      {"crom a folder", "rm data/dayto2pe/crom.bin && mkdir data/dayto2pe/crom.bin", 1,
       "data/dayto2pe/crom.bin missing or the wrong size" + hint, ""},
      {"another set's manifest", "sed -i 's/\"set\": \"dayto2pe\"/\"set\": \"scudplus\"/' data/dayto2pe/romset.json", 1,
       "data/dayto2pe/romset.json: names the set scudplus, not this folder's dayto2pe" + hint, ""},
      {"settings /dev/full", "ln -s /dev/full save/settings.ini", 0,
       "settings: save/settings.ini: not a regular file, kept as save/settings.ini.bad; defaults used",
       "save/settings.ini.bad"},
      {"settings a FIFO", "mkfifo save/settings.ini", 0,
       "settings: save/settings.ini: not a regular file, kept as save/settings.ini.bad; defaults used",
       "save/settings.ini.bad"},
      {"eeprom.bin short", "mkdir -p save/dayto2pe && printf 'M3SEGA' > save/dayto2pe/eeprom.bin", 0,
       "nvram: save/dayto2pe/eeprom.bin is 6 bytes, not 128: kept as save/dayto2pe/eeprom.bin.bad, starting fresh",
       "save/dayto2pe/eeprom.bin.bad"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = d / ("case" + std::to_string(n++));
    ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, dir + "/data/dayto2pe"});
    ASSERT_TRUE(made.ok()) << made.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(dir + "/data/dayto2pe"));
    std::filesystem::create_directories(dir + "/save");
    test_support::RunOptions sh;
    sh.dir = dir;
    ProgramResult damaged = test_support::run_program({"/bin/sh", "-c", c.shell}, sh);
    ASSERT_TRUE(damaged.ok()) << c.name << "\n" << damaged.describe();
    ProgramResult r = run_in(dir, {"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "5"});
    ASSERT_EQ(r.status, c.status) << c.name << "\n" << r.describe();
    EXPECT_TRUE(has_line(r.err, c.line + "\n")) << c.name << "\n" << r.describe();
    if (*c.kept) {
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + c.kept))) << c.name;
    }
    if (std::string(c.name) == "eeprom.bin short") {
      EXPECT_EQ(read_text(dir + "/" + c.kept), "M3SEGA");
      EXPECT_EQ(std::filesystem::file_size(dir + "/save/dayto2pe/eeprom.bin"), 128u);  // saved afresh at the end
    }
  }
}

// show_fps puts the frame-rate label at the top right of the game picture; without it the
// corner shows the game alone. Both runs picture the same game frame.
TEST_F(AppProgram, FrameRateLabelAtTheTopRight) {
  make_set({"--quiet"});
  Picture pictures[2];
  for (int show : {0, 1}) {
    const std::string save = "save" + std::to_string(show);
    std::filesystem::create_directories(d / save);
    test_support::write_text(d / (save + "/settings.ini"), "show_fps = " + std::to_string(show) + "\n");
    ProgramResult r = run({"--data", "data/dayto2pe", "--save", save, "--no-menu", "--frames", "160", "--shot-at",
                           "150", "--shot-dir", "shots" + std::to_string(show)},
                          {"M3_SCENE_INLINE=1", "M3_NO_SMOOTH=1"});  // the frame's own scene
    ASSERT_TRUE(r.ok()) << r.describe();
    ASSERT_TRUE(pictures[show].load(d / ("shots" + std::to_string(show) + "/f000150.png"))) << r.describe();
    ASSERT_EQ(pictures[show].w, 1280);
    ASSERT_EQ(pictures[show].h, 720);
  }
  // Pixels that differ between the two pictures, in the top-right corner and elsewhere.
  auto differing = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* a = &pictures[0].rgb[(size_t(y) * 1280 + size_t(x)) * 3];
        const uint8_t* b = &pictures[1].rgb[(size_t(y) * 1280 + size_t(x)) * 3];
        n += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 48;
      }
    return n;
  };
  // The label's light text on its dark pill, in the show_fps picture's corner only.
  auto light = [](Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; };
  const int corner = differing(1080, 0, 1280, 90);
  EXPECT_GT(corner, 300) << "no label in the corner";
  EXPECT_GT(share(pictures[1], 1080, 0, 1280, 90, light), 0.001);
  EXPECT_LT(differing(0, 0, 1080, 720) + differing(1080, 90, 1280, 720), corner / 4)
      << "the pictures differ beyond the label";
}

namespace {

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// Pictures held to ten a second under a paced game: one slow-pictures line in 8 s, in the
// save folder's slow.log and on stdout; an unthrottled game never counts as slow. Neither run
// makes a state dump or a slow-game line.
TEST_F(AppProgram, SlowPicturesGoToTheSaveFoldersSlowLog) {
  make_set({"--quiet"});
  struct Case {
    const char* save;
    bool unthrottled;
    size_t lines;
  } cases[] = {{"paced", false, 1}, {"unthrottled", true, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--data", "data/dayto2pe", "--save", c.save, "--no-menu", "--frames", "480"};
    if (c.unthrottled) args.push_back("--unthrottled");
    ProgramResult r = run(args, {"M3_PICTURE_MS=100"});
    ASSERT_TRUE(r.ok()) << c.save << ": " << r.describe();
    const std::string log = read_text(d / (std::string(c.save) + "/slow.log"));
    EXPECT_EQ(count_of(log, " slow pictures: "), c.lines) << c.save << ": " << log;
    EXPECT_EQ(count_of(r.out, " slow pictures: "), c.lines) << c.save << ": " << r.out;
    EXPECT_EQ(count_of(r.out, " slow game: "), 0u) << c.save << ": " << r.out;
    EXPECT_FALSE(std::filesystem::exists(d / (std::string(c.save) + "/dumps"))) << c.save;
  }
}

// Scripted input goes through SDL's queue like real keys, keyed to the game frames on screen:
// Up holds the accelerator, "1" is START, F10 makes a state dump with its picture (its game part
// sampled over the next 288 frames, well before the run's 1200 however late the picture of
// frame 150 comes on a loaded machine), F12 a game picture, and M3_UI_SHOTS
// writes a UI picture named by its time. The dump's files say what ran.
TEST_F(AppProgram, ScriptedKeysAndTimedUiPictures) {
  make_set({"--quiet"});
  ProgramResult r =
      run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "1200"},
          {"M3_UI_SCRIPT=@frame30+0-60:Up,@frame90:1,@frame150:F10,@frame200:F12,3.6:NoSuchKey", "M3_UI_SHOTS=2.5"});
  ASSERT_TRUE(r.ok()) << r.describe();
  EXPECT_NE(r.err.find("M3_UI_SCRIPT: no key NoSuchKey\n"), std::string::npos) << r.describe();
  namespace fs = std::filesystem;
  std::vector<fs::path> dumps;
  if (fs::exists(d / "save/dumps"))
    for (auto& e : fs::directory_iterator(d / "save/dumps")) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u) << r.describe();
  const fs::path dump = dumps[0];
  const std::string folder = "save/dumps/" + dump.filename().string();
  for (const char* f : {"history.csv", "info.txt", "threads.txt", "settings.ini", "picture.png", "ram.bin", "game.txt"})
    EXPECT_TRUE(fs::exists(dump / f)) << f << "\n" << r.describe();

  // history.csv: the header, then a row a second in game mode once the board runs (a loaded
  // machine may sample before its first frame); the rows end before the key.
  std::vector<std::string> rows = lines_of(read_text(dump / "history.csv"));
  ASSERT_GE(rows.size(), 2u) << r.describe();
  EXPECT_EQ(rows[0],
            "t_s,board_fps,pictures_fps,board_ms,scene_ms,tiles_ms,renderer_ms,process_cpu_pct,frame,late_frames,"
            "ui_mode,game_mode,course,special,pack_making,rss_mb,heap_mb");
  int running = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> cols = fields_of(rows[i]);
    ASSERT_EQ(cols.size(), 17u) << rows[i];
    EXPECT_EQ(cols[10], "1") << rows[i];
    if (cols[8] == "0") continue;
    ++running;
    EXPECT_TRUE(cols[11] == "02" || cols[11] == "0e") << rows[i];
  }
  EXPECT_GT(running, 0) << read_text(dump / "history.csv");
  std::string threads = read_text(dump / "threads.txt");
  EXPECT_TRUE(has_row_named(threads, "game")) << threads;
  EXPECT_TRUE(has_row_named(threads, "scene")) << threads;
  EXPECT_EQ(lines_of(read_text(dump / "info.txt")).size(), 5u) << read_text(dump / "info.txt");
  // The copy is the file as it stood at the key (the arcade's block joins it at exit).
  EXPECT_EQ(read_text(dump / "settings.ini").rfind("# Ostrel settings\n", 0), 0u);
  EXPECT_NE(read_text(dump / "settings.ini").find("\nkey_accel = Up\n"), std::string::npos);
  int w = 0, h = 0, ch = 0;
  EXPECT_EQ(stbi_info((dump / "picture.png").c_str(), &w, &h, &ch), 1);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // ram.bin: the board's 8 MB; the program's report block echoes the accelerator held by Up.
  std::string ram = read_text(dump / "ram.bin");
  ASSERT_EQ(ram.size(), 8u << 20);
  EXPECT_EQ(uint8_t(ram[0x100000 + 0x40 + 9]), 0xFF);
  std::string game = read_text(dump / "game.txt");
  EXPECT_NE(game.find("over 288 frames"), std::string::npos) << game;
  EXPECT_NE(game.find("the last 3D scene: 87 opaque and 3 see-through vertices, 2 viewports, 4 instances"),
            std::string::npos)
      << game;
  EXPECT_NE(game.find("game mode 0e"), std::string::npos) << game;
  EXPECT_TRUE(has_line(r.out, "state dump: the game's part written (" + folder + "/game.txt)")) << r.out;
  std::string slow = read_text(d / "save/slow.log");
  EXPECT_NE(slow.find(" state dump (F10): " + folder + "\n"), std::string::npos) << slow;

  std::vector<std::string> frames, ui;
  for (auto& e : fs::directory_iterator(d / "save/shots")) {
    std::string n = e.path().filename().string();
    (n.rfind("ui_", 0) == 0 ? ui : frames).push_back(n);
    EXPECT_EQ(stbi_info(e.path().c_str(), &w, &h, &ch), 1) << n;
    EXPECT_GT(w, 0) << n;
  }
  ASSERT_EQ(ui.size(), 1u) << r.describe();
  EXPECT_GE(ui[0], "ui_002.5.png") << r.out;
  ASSERT_EQ(frames.size(), 1u) << r.describe();
  EXPECT_EQ(frames[0].size(), std::string("f000000.png").size()) << frames[0];
  EXPECT_EQ(frames[0][0], 'f');
  EXPECT_TRUE(has_line(r.out, "picture: save/shots/" + ui[0])) << r.out;
}

// F10 and F12 in one pass: the dump's picture first, then F12's own in the shots folder.
TEST_F(AppProgram, DumpAndScreenshotInOnePassEachGetAPicture) {
  make_set({"--quiet"});
  ProgramResult r = run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "300"},
                        {"M3_UI_SCRIPT=1.5:F10,1.5:F12"});
  ASSERT_TRUE(r.ok()) << r.describe();
  namespace fs = std::filesystem;
  std::vector<fs::path> dumps, shots;
  if (fs::exists(d / "save/dumps"))
    for (auto& e : fs::directory_iterator(d / "save/dumps")) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u) << r.describe();
  EXPECT_TRUE(fs::exists(dumps[0] / "picture.png")) << r.describe();
  if (fs::exists(d / "save/shots"))
    for (auto& e : fs::directory_iterator(d / "save/shots")) shots.push_back(e.path());
  EXPECT_EQ(shots.size(), 1u) << r.describe();
}

// F11 turns a fullscreen run windowed and saves that, even when --fullscreen made it full.
// The key comes once the game shows: by then the window is full.
TEST_F(AppProgram, FullscreenKeyOverTheCommandLineIsSaved) {
  make_set({"--quiet"});
  test_support::write_text(d / "save/settings.ini", "fullscreen = 1\n");
  ProgramResult r = run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--fullscreen", "--frames", "240"},
                        {"M3_UI_SCRIPT=@game:F11"});
  ASSERT_TRUE(r.ok()) << r.describe();
  ui::Settings back;
  ASSERT_TRUE(ui::read_settings(back, d / "save/settings.ini"));
  EXPECT_FALSE(back.fullscreen) << read_text(d / "save/settings.ini");
}

// The cached dome loads in the background at start-up; a dome.bin refused for its content is
// removed after its line so that it is made again, while a wrong VROM leaves it alone.
TEST_F(AppProgram, DomeLoaderAtStartUp) {
  make_set({"--quiet"});
  m3::DomePack dome;
  dome_test::full_pack(dome);
  const std::vector<uint8_t> good = dome_test::dome_bytes(dome);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    uint64_t vrom_size;
    const char* line;  // on stderr, "" none
    bool kept;
  };
  const std::vector<Case> cases = {
      {"current", &good, m3::DomePack::kVromBytes, "", true},
      {"truncated", &truncated, m3::DomePack::kVromBytes,
       "the dome: cache/daytona2/dome.bin: not a dome pack of this version\n", false},
      {"VROM a byte long", &good, m3::DomePack::kVromBytes + 1,
       "the dome: data/daytona2/vrom.bin: missing or the wrong size\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(d / "cache/daytona2");
    std::filesystem::create_directories(d / "data/daytona2");
    ASSERT_TRUE(dome_test::write_file(d / "cache/daytona2/dome.bin", *c.file));
    ASSERT_TRUE(dome_test::write_vrom(d / "data/daytona2/vrom.bin", c.vrom_size));
    // The first sample's line tells that the load and its analysis ran to the end.
    ProgramResult r =
        run({"--data", "data/dayto2pe", "--save", "save", "--no-menu", "--frames", "120", "--unthrottled"},
            {"M3_PRINT_SAMPLES=0-0"});
    ASSERT_TRUE(r.ok()) << r.describe();
    const bool loaded = !*c.line;
    EXPECT_EQ(has_line(r.err, "sample 0: camera 0.0 0.0 0.0, objects 0 moving 1 still"), loaded) << r.describe();
    if (loaded) {
      EXPECT_EQ(r.err.find("the dome: "), std::string::npos) << r.describe();
    } else {
      EXPECT_NE(r.err.find(c.line), std::string::npos) << r.describe();
    }
    EXPECT_EQ(std::filesystem::exists(d / "cache/daytona2/dome.bin"), c.kept);
  }
}
