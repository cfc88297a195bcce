// The program's own words when it cannot go on as asked: usage errors, a data folder without a
// game or given at the wrong level, saves that fail, a picture folder that cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shared/shot_folder.h"
#include "support/prepared_set.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

using test_support::ProgramResult;
using test_support::read_text;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_text;

namespace fs = std::filesystem;

namespace {

// A run that ends before any window: no display at all, so reaching SDL would show.
ProgramResult run_early(const TempDir& d, std::vector<std::string> args) {
  RunOptions o;
  o.dir = d.path;
  // Both the X and the Wayland variable are emptied, since SDL can open a window through either.
  o.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"};
  o.timeout_seconds = 60;
  // args is a by-value copy, so putting the program's path in front leaves the caller's list
  // alone; CommandLineUsage passes its const table rows here.
  args.insert(args.begin(), OSTREL_EXE);
  return test_support::run_program(args, o);
}

// The X server must have been started by the caller. WAYLAND_DISPLAY is emptied so that the window
// can come up only on that server, and the limit is three times that of run_early because these
// runs play frames.
ProgramResult run_windowed(const TempDir& d, const test_support::XServer& x, std::vector<std::string> args) {
  RunOptions o;
  o.dir = d.path;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY="};
  o.timeout_seconds = 180;
  args.insert(args.begin(), OSTREL_EXE);
  return test_support::run_program(args, o);
}

// Returns void because the ASSERT macros need it. A failing one leaves only this function: the
// failure is recorded, but the calling test carries on with an incomplete set.
void make_synthetic_set(const std::string& folder) {
  ProgramResult r = test_support::run_program({SYNTHETIC_SET_TOOL, folder, "--quiet"});
  ASSERT_TRUE(r.ok()) << r.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(folder));
}

// Gives the matching lines in their order, without their newlines: "a: 1\nb\na: 2" searched for
// "a: " gives "a: 1" and "a: 2". The tests count the result to tell a message said once from one
// repeated.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    // A last line without a newline still counts: e becomes the text's size, p then lands one past
    // it and the loop ends.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    // rfind with position 0 can match only at the very start, so this is a prefix test and text
    // later in the line does not count.
    if (line.rfind(start, 0) == 0) found.push_back(line);
    p = e + 1;
  }
  return found;
}

}  // namespace

TEST(AppMessages, CommandLineUsage) {
  TempDir d;
  // The rows share one folder d, so the check after the loop covers every run at once.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly, on stderr
  };
  // The refused values sit at the edges: trailing characters (12x), zero, a sign, and twenty
  // nines, which is more than 64 bits hold. A lone "," has no number and is refused, while
  // "0x10,010,,3" passes with its empty item. In the --frobnicate row the unknown option must win
  // over the --version after it.
  const Case cases[] = {
      {{"--frames", "abc"}, 2, "--frames: 'abc' is not a positive number of frames\n"},
      {{"--frames", "0"}, 2, "--frames: '0' is not a positive number of frames\n"},
      {{"--frames", "-5"}, 2, "--frames: '-5' is not a positive number of frames\n"},
      {{"--frames", "12x"}, 2, "--frames: '12x' is not a positive number of frames\n"},
      {{"--frames", "99999999999999999999"},
       2,
       "--frames: '99999999999999999999' is not a positive number of frames\n"},
      {{"--frames"}, 2, "--frames: needs a positive number of frames\n"},
      {{"--size", "800"}, 2, "--size: '800' is not WxH (two positive numbers, e.g. 1280x720)\n"},
      {{"--size", "0x600"}, 2, "--size: '0x600' is not WxH (two positive numbers, e.g. 1280x720)\n"},
      {{"--size", "800x-600"}, 2, "--size: '800x-600' is not WxH (two positive numbers, e.g. 1280x720)\n"},
      {{"--size", "800x600x"}, 2, "--size: '800x600x' is not WxH (two positive numbers, e.g. 1280x720)\n"},
      {{"--shot-at", "5,x7"}, 2, "--shot-at: '5,x7' is not a list of frame numbers (F,F..)\n"},
      {{"--shot-at", "-1"}, 2, "--shot-at: '-1' is not a list of frame numbers (F,F..)\n"},
      {{"--shot-at", ","}, 2, "--shot-at: ',' is not a list of frame numbers (F,F..)\n"},
      {{"--shot-at"}, 2, "--shot-at: needs a list of frame numbers (F,F..)\n"},
      {{"--drive", "soon"}, 2, "--drive: 'soon' is not a frame number\n"},
      {{"--drive", "0x"}, 2, "--drive: '0x' is not a frame number\n"},
      {{"--frobnicate", "--version"}, 2, "unknown option --frobnicate\n"},
      // Good values of every numeric option pass; --help then ends the run.
      {{"--frames", "5", "--size", "800x600", "--shot-at", "0x10,010,,3", "--drive", "0", "--help"}, 0, ""},
      {{"--drive", "0x400", "--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    ProgramResult r = run_early(d, c.args);
    // Checks started, not ok(), because most rows are meant to end with status 2.
    ASSERT_TRUE(r.started) << r.describe();
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.describe();
    // The whole of stderr is compared, so an extra line fails the row as surely as a wrong one.
    EXPECT_EQ(r.err, c.err) << line;
  }
  EXPECT_FALSE(fs::exists(d / "save"));  // nothing is made before the command line is whole
}

TEST(AppMessages, HelpNamesTheDefaultsAndOnlyWhatExists) {
  TempDir d;
  ProgramResult r = run_early(d, {"--help"});
  ASSERT_TRUE(r.ok()) << r.describe();
  // Position 0 again: the usage line must open the output, not just appear in it.
  EXPECT_EQ(r.out.rfind("ostrel [--data DIR] [--save DIR]", 0), 0u);
  EXPECT_NE(r.out.find("(default data/dayto2pe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(default save)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(default SAVE/shots)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("headless"), std::string::npos) << r.out;
}

TEST(AppMessages, NoGameMadeSaysWhatExistsAndTheHintWorks) {
  TempDir d;
  // The hint must print the tool's path with symlinks resolved, as canonical does here; canonical
  // throws if the tool does not exist.
  const std::string expected =
      "data: no game made in data/: a game is a set folder there, data/dayto2pe or data/scudplus, with romset.json "
      "and its ROM files\n"
      "data: give the zips (ostrel with the menu), give a set folder with --data DIR, or make our own test set: " +
      fs::canonical(SYNTHETIC_SET_TOOL).string() + " data/dayto2pe\n";
  ProgramResult none = run_early(d, {"--no-menu"});  // no data folder at all
  EXPECT_EQ(none.status, 1) << none.describe();
  EXPECT_EQ(none.err, expected);
  // A subfolder without a set in it must count the same as no data folder: status and message stay
  // as in the first run.
  fs::create_directories(d / "data/empty");
  ProgramResult empty = run_early(d, {"--no-menu"});
  EXPECT_EQ(empty.status, 1) << empty.describe();
  EXPECT_EQ(empty.err, expected);

  // The command the hint gives makes a set folder the program finds.
  std::string command = expected.substr(expected.rfind(": ") + 2);
  // The command was cut after the last ": " of the message, so it still ends in the message's
  // newline, which goes here. This relies on the tool's path holding no ": " itself.
  command.pop_back();
  // The path ends at the first space, so a tool path with a space in it would be cut short.
  std::string tool = command.substr(0, command.find(' '));
  RunOptions o;
  // The hint's data/dayto2pe is relative, so the tool has to run in d for the set to land where
  // the program looked.
  o.dir = d.path;
  ProgramResult made = test_support::run_program({tool, "data/dayto2pe", "--quiet"}, o);
  ASSERT_TRUE(made.ok()) << made.describe();
  EXPECT_TRUE(fs::exists(d / "data/dayto2pe/romset.json"));
}

TEST(AppMessages, DataFolderGivenAtTheWrongLevel) {
  TempDir d;
  make_synthetic_set(d / "data/dayto2pe");
  ProgramResult scud = test_support::run_program({SYNTHETIC_SET_TOOL, d / "data/scudplus", "--step", "1.5"});
  ASSERT_TRUE(scud.ok()) << scud.describe();
  ASSERT_TRUE(test_support::seed_prepared_set(d / "data/scudplus"));
  // A folder with no set in it, beside the two real ones: the expected messages list dayto2pe and
  // scudplus and must leave notes out.
  fs::create_directories(d / "data/notes");
  write_text(d / "a_file", "x");
  struct Case {
    std::string data, err;
  };
  // "data" and "data/" must give the same text, with the trailing slash dropped from the suggested
  // path. A missing path and a plain file share one wording.
  const Case cases[] = {
      {"data",
       "data: data is a data folder holding the set folders dayto2pe, scudplus, not a set folder: try --data "
       "data/dayto2pe\n"},
      {"data/",
       "data: data is a data folder holding the set folders dayto2pe, scudplus, not a set folder: try --data "
       "data/dayto2pe\n"},
      {"nowhere", "data: nowhere is not a folder (--data names a set folder, e.g. data/dayto2pe)\n"},
      {"a_file", "data: a_file is not a folder (--data names a set folder, e.g. data/dayto2pe)\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = run_early(d, {"--data", c.data, "--no-menu"});
    EXPECT_EQ(r.status, 1) << c.data << "\n" << r.describe();
    EXPECT_EQ(r.err, c.err) << c.data;
  }
}

TEST(AppMessages, FailedSavesNameEveryFile) {
  TempDir d;
  test_support::XServer x;
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  make_synthetic_set(d / "data/dayto2pe");
  // The game's save folder is a file and a folder stands where settings.ini.tmp is written: no
  // save can be written.
  fs::create_directories(d / "save/settings.ini.tmp");
  // With a plain file at save/dayto2pe, nothing can be created beneath it, so backup.bin and
  // eeprom.bin both fail.
  write_text(d / "save/dayto2pe", "in the way");
  ProgramResult r =
      run_windowed(d, x, {"--data", "data/dayto2pe", "--save", "save", "--frames", "5", "--size", "320x240"});
  ASSERT_TRUE(r.ok()) << r.describe();  // the run itself goes on
  std::vector<std::string> nvram = lines_starting(r.err, "nvram: ");
  // The two failed files must share a single line; the next two checks look for both paths in it.
  ASSERT_EQ(nvram.size(), 1u) << r.describe();
  EXPECT_NE(nvram[0].find("save/dayto2pe/backup.bin"), std::string::npos) << nvram[0];
  EXPECT_NE(nvram[0].find("save/dayto2pe/eeprom.bin"), std::string::npos) << nvram[0];
  std::vector<std::string> settings = lines_starting(r.err, "settings: save/settings.ini");
  EXPECT_EQ(settings.size(), 2u) << r.describe();  // at start and at exit
  // The obstacles must outlast the run: a failed save may not delete or replace what stands in its
  // way.
  EXPECT_EQ(read_text(d / "save/dayto2pe"), "in the way");
  EXPECT_TRUE(fs::is_directory(d / "save/settings.ini.tmp"));
  EXPECT_FALSE(fs::exists(d / "save/settings.ini"));
}

TEST(AppMessages, PictureFolderThatCannotBeMadeIsSaidOnce) {
  TempDir d;
  test_support::XServer x;
  std::string error;
  ASSERT_TRUE(x.start(error)) << error;
  make_synthetic_set(d / "data/dayto2pe");
  write_text(d / "a_file", "x");
  ProgramResult r = run_windowed(d, x,
                                 {"--data", "data/dayto2pe", "--save", "save", "--frames", "40", "--size", "320x240",
                                  "--shot-at", "10,20,30", "--shot-dir", "a_file/shots"});
  ASSERT_TRUE(r.ok()) << r.describe();
  std::vector<std::string> said = lines_starting(r.err, "picture: ");
  // Three pictures are asked for within the 40 frames, and all need the same impossible folder,
  // yet one line is expected.
  ASSERT_EQ(said.size(), 1u) << r.describe();
  EXPECT_EQ(said[0].rfind("picture: a_file/shots cannot be made: ", 0), 0u) << said[0];
  // A written picture is announced on stdout with this same prefix, so none may appear there.
  EXPECT_TRUE(lines_starting(r.out, "picture: ").empty()) << r.out;
  EXPECT_EQ(read_text(d / "a_file"), "x");
}

TEST(AppMessages, PictureFolderFailuresAreSaidOncePerRun) {
  TempDir d;
  const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  write_text(d / "a_file", "x");
  struct Case {
    std::string folder, blocker, said;
  };
  const Case cases[] = {
      {d / "a_file/shots", "", "picture: " + (d / "a_file/shots") + " cannot be made: Not a directory\n"},
      // The folder is made, but each picture's name is taken by a folder.
      {d / "shots", "f1.png", "picture: " + (d / "shots/f1.png") + " could not be written\n"},
  };
  for (const Case& c : cases) {
    // Both writes go to one ShotFolder while said holds one line, so the second failure must
    // return false silently. In the second row f2.png is blocked as well, but f1.png alone is
    // named.
    ShotFolder shots(c.folder);
    if (!c.blocker.empty()) {
      // This also creates c.folder itself, so in the second row the folder is fine and the failure
      // comes from the picture's name.
      fs::create_directories(c.folder + "/" + c.blocker);
      fs::create_directories(c.folder + "/f2.png");
    }
    testing::internal::CaptureStderr();
    // GoogleTest prints failures to stdout, so a failing EXPECT before the capture is fetched ends
    // up in the captured text and shows through the comparison with "".
    testing::internal::CaptureStdout();
    EXPECT_FALSE(shots.write("f1.png", pixels, 2, 2));
    EXPECT_FALSE(shots.write("f2.png", pixels, 2, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.folder;
  }
  // A full disk: the picture is refused and said, and nothing takes its name.
  if (fs::exists("/dev/full")) {
    ShotFolder full(d / "full");
    fs::create_directories(d / "full");
    // The picture is written under its .tmp name first. Opening that name follows the link to
    // /dev/full, where writes fail with "no space left", so a full disk is met without filling
    // one.
    fs::create_symlink("/dev/full", d / "full/f3.png.tmp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(full.write("f3.png", pixels, 2, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "picture: " + (d / "full/f3.png") + " could not be written\n");
    // symlink_status looks at the link itself instead of following it. A plain exists would report
    // on /dev/full, not on whether a link was left behind or renamed to f3.png.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "full/f3.png")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "full/f3.png.tmp")));
  }
  // A folder that works: each picture said on stdout, nothing left half written.
  ShotFolder good(d / "good/shots");
  testing::internal::CaptureStdout();
  // Neither good nor good/shots exists yet, so this write has to make both levels.
  EXPECT_TRUE(good.write("f7.png", pixels, 2, 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "picture: " + (d / "good/shots/f7.png") + "\n");
  EXPECT_TRUE(fs::exists(d / "good/shots/f7.png"));
  EXPECT_FALSE(fs::exists(d / "good/shots/f7.png.tmp"));
}
