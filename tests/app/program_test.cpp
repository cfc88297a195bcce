// The ostrel program run whole: command-line exits, and a run of the synthetic set under
// Xvfb with the software Vulkan driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "app/settings.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
#include "temp_dir.h"

using app_test::read_text;
using app_test::TempDir;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

RunResult run(const TempDir& d, const std::string& args, const std::string& env = "") {
  std::string cmd = "cd '" + d.path + "' && " + env + " '" OSTREL_EXE "' " + args + " >out.txt 2>err.txt";
  int rc = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_text(d / "out.txt");
  r.err = read_text(d / "err.txt");
  return r;
}

bool has_line(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

}  // namespace

TEST(AppProgram, VersionHelpAndUnknownOption) {
  TempDir d;
  RunResult v = run(d, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "Ostrel 0.1.12\n");
  for (const char* h : {"--help", "-h"}) {
    RunResult r = run(d, h);
    EXPECT_EQ(r.status, 0) << h;
    EXPECT_EQ(r.out.rfind("ostrel [--data DIR] [--save DIR]", 0), 0u) << h;
    EXPECT_TRUE(r.err.empty());
  }
  RunResult u = run(d, "--frobnicate --version");
  EXPECT_EQ(u.status, 2);
  EXPECT_EQ(u.err, "unknown option --frobnicate\n");
  EXPECT_EQ(u.out.rfind("ostrel [--data DIR]", 0), 0u);  // the usage text; --version not reached
  EXPECT_FALSE(std::filesystem::exists(d / "save"));
}

TEST(AppProgram, NoMenuWithAnEmptyDataFolder) {
  TempDir d;
  std::filesystem::create_directories(d / "data");
  RunResult r = run(d, "--no-menu --save s");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("data: no game made in data/: ", 0), 0u) << r.err;
  RunResult m = run(d, "--save s");  // with the menu: no import screen yet, the same end
  EXPECT_EQ(m.status, 1);
}

TEST(AppProgram, ControllerListing) {
  TempDir d;
  RunResult r = run(d, "--controllers");
  if (r.status == 1) {
    EXPECT_EQ(r.err.rfind("SDL: ", 0), 0u);
    return;
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.out.empty());
  EXPECT_FALSE(std::filesystem::exists(d / "save"));  // nothing else happens in this mode
}

TEST(AppProgram, InlineScenesAndDisplayOverrides) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  TempDir d;
  ASSERT_EQ(std::system(("'" SYNTHETIC_SET_TOOL "' '" + (d / "data/dayto2pe") + "' >/dev/null").c_str()), 0);
  std::filesystem::create_directories(d / "save");
  app_test::write_text(d / "save/settings.ini", "fullscreen = 0\nwidescreen = 1\n");
  RunResult r = run(d, "--data data/dayto2pe --save save --frames 30 --size 640x480 --fullscreen --4:3",
                    "SDL_AUDIODRIVER=dummy M3_SCENE_INLINE=1 xvfb-run -a -s '-screen 0 1280x720x24'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(has_line(r.out, "scene thread:")) << r.out;
  EXPECT_TRUE(has_line(r.out, "time dropped for running slow: ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "30 game frames in ")) << r.out;
  // The overrides of this run never reach the file.
  ui::Settings back;
  ASSERT_TRUE(ui::read_settings(back, d / "save/settings.ini"));
  EXPECT_FALSE(back.fullscreen);
  EXPECT_TRUE(back.widescreen);
}

TEST(AppProgram, EmptySaveFolderIsTheCurrentFolder) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  TempDir d;
  ASSERT_EQ(std::system(("'" SYNTHETIC_SET_TOOL "' '" + (d / "data/dayto2pe") + "' >/dev/null").c_str()), 0);
  RunResult r = run(d, "--data data/dayto2pe --frames 5 --save",
                    "SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 640x480x24'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::exists(d / "settings.ini"));
  EXPECT_TRUE(std::filesystem::exists(d / "dayto2pe/eeprom.bin"));
}

TEST(AppProgram, SyntheticSetUnderXvfb) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  TempDir d;
  ASSERT_EQ(std::system(("'" SYNTHETIC_SET_TOOL "' '" + (d / "data/dayto2pe") + "' >/dev/null").c_str()), 0);
  // A hand-edited settings file comes back in its normal form.
  std::filesystem::create_directories(d / "save");
  app_test::write_text(d / "save/settings.ini", "msaa=3\njunk\nfullscreen = 1\n");
  RunResult r = run(d,
              "--data data/dayto2pe --save save --no-menu --frames 600 --unthrottled --shot-at 100,500 "
              "--shot-dir shots",
              "SDL_AUDIODRIVER=dummy M3_AUDIO_WAV=capture.wav xvfb-run -a -s '-screen 0 1280x720x24'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "GPU: ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "time: game thread: board ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "scene thread: building ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "motion smoothing: 0 pictures")) << r.out;
  EXPECT_FALSE(has_line(r.out, "time dropped for running slow")) << r.out;  // --unthrottled
  EXPECT_TRUE(has_line(r.out, "600 game frames in ")) << r.out;

  // Two pictures, named by the game frame on screen when each listed frame was reached.
  int pngs = 0;
  for (auto& e : std::filesystem::directory_iterator(d / "shots")) {
    std::string name = e.path().filename().string();
    EXPECT_EQ(name.size(), 11u) << name;
    std::string head = read_text(e.path().string()).substr(0, 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load(e.path().c_str(), &w, &h, &comp, 4);
    ASSERT_NE(px, nullptr) << name;
    EXPECT_EQ(w, 1280);  // the window's pixel size under Xvfb: the render size
    EXPECT_EQ(h, 720);
    EXPECT_EQ(comp, 3);  // written without alpha
    stbi_image_free(px);
    EXPECT_TRUE(has_line(r.out, "picture: shots/" + name)) << r.out;
    ++pngs;
  }
  EXPECT_EQ(pngs, 2);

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
  EXPECT_GT(wav.size(), 44u);
}
