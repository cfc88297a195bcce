// The whole program quit right after F10: the dump it made is finished at shutdown, not lost
// with the process: threads.txt over the time measured, game.txt over the frames run, and
// picture.png or, when no game picture came, a line in info.txt saying it is missing.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::read_text;
using test_support::TempDir;

// In the game the next picture may come before the quit; in the menus no game picture comes,
// so info.txt must say picture.png is missing.
TEST(AppDumpProgram, AQuitRightAfterF10LeavesTheDumpWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool picture_may_come;
  };
  const Case cases[] = {{"game", {"--no-menu"}, true}, {"menu", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    test_support::XServer x;
    std::string err;
    ASSERT_TRUE(x.start(err)) << err;
    ProgramResult made = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/dayto2pe", "--quiet"});
    ASSERT_TRUE(made.ok()) << made.describe();
    ASSERT_TRUE(test_support::seed_prepared_set(d / "data/dayto2pe"));
    test_support::RunOptions o;
    o.dir = d.path;
    o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY=", "M3_UI_SCRIPT=2:F10"};
    o.timeout_seconds = 240;                    // bounds a hang
    o.signal_on_text = " state dump (F10): ";  // the quit comes as soon as the dump is made
    std::vector<std::string> args = {OSTREL_EXE, "--data", "data/dayto2pe", "--save", "save"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = test_support::run_program(args, o);
    ASSERT_FALSE(r.timed_out) << r.describe();
    ASSERT_EQ(r.status, 128 + SIGTERM) << r.describe();
    ASSERT_TRUE(fs::is_directory(d / "save/dumps")) << r.describe();
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(d / "save/dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << r.describe();
    const std::string folder = dumps[0].string();

    const std::string threads = read_text(folder + "/threads.txt");
    EXPECT_EQ(threads.rfind("threads' CPU over ", 0), 0u) << threads << r.describe();
    const std::string game = read_text(folder + "/game.txt");
    EXPECT_EQ(game.rfind("the game thread over ", 0), 0u) << game << r.describe();
    EXPECT_NE(game.find("the span was cut short: the program ended"), std::string::npos) << game;
    EXPECT_EQ(fs::file_size(folder + "/ram.bin"), 8u << 20);
    const std::string info = read_text(folder + "/info.txt");
    const bool noted = info.find("\nmissing: picture.png (the program ended before the next game picture)\n") !=
                       std::string::npos;
    EXPECT_NE(fs::exists(folder + "/picture.png"), noted) << info;
    if (!c.picture_may_come) { EXPECT_TRUE(noted) << info; }
  }
}

}  // namespace
