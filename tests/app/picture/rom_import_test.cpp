// The program's side of the ROM import: the zip copier, the per-frame import step with its
// rows, message line and notices, the game choice, and the zip picker run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "app/picture/rom_import.h"
#include "app/first_run/rom_screen.h"
#include "plat/stop_signal.h"
#include "roms/set_list.h"
#include "support/forged_zips.h"
#include "support/temp_dir.h"

using test_support::read_bytes;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_bytes;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

// Each test works in its own folder (relative paths, "roms" among them, land there) with that
// folder as its home.
struct Here {
  TempDir t;
  fs::path was = fs::current_path();
  Here() {
    fs::current_path(t.path);
    setenv("HOME", t.path.c_str(), 1);
    unsetenv("USERPROFILE");
  }
  ~Here() { fs::current_path(was); }
  std::string operator/(const std::string& name) const { return t / name; }
};

bool wait_until(const std::function<bool()>& done, double seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = uint8_t(g());
  return b;
}

void copy_run(ZipCopy& c, std::vector<std::string> sources, const std::string& folder) {
  ASSERT_TRUE(c.start(std::move(sources), folder));
  ASSERT_TRUE(wait_until([&] { return c.done.load() == 1; }));
  EXPECT_EQ(c.running.load(), 0);
}

std::vector<std::string> part_files(const std::string& folder) {
  std::vector<std::string> parts;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".part") parts.push_back(e.path().string());
  return parts;
}

// Runs the per-frame step until the import run's result is taken; the step's return values.
int frames_until_result(RomImportState& s, bool& made) {
  made = false;
  int frames = 0, trues = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool seen_running = false;
  while (std::chrono::steady_clock::now() < until) {
    const bool r = rom_import_screen(s);
    trues += r;
    made = made || r;
    ++frames;
    seen_running = seen_running || s.job.running.load() || s.copier.running.load() || s.rescan_pending;
    if (seen_running && !s.job.running.load() && !s.copier.running.load() && !s.rescan_pending &&
        s.job.done.load() == 0 && s.copier.done.load() == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  rom_import_screen(s);
  return trues;
}

}  // namespace

// A copy streams in 1 MB blocks into NAME.part, then moves onto picked-NAME; the folder is
// made when missing and a second run is refused while one goes.
TEST(AppZipCopy, CopiesThroughThePartFileInMegabytes) {
  Here h;
  signal(SIGPIPE, SIG_IGN);  // a copier that gave up shows as a failed write, not a dead test
  ASSERT_EQ(mkfifo((h / "pipe.zip").c_str(), 0600), 0);
  const std::vector<uint8_t> data = random_bytes(3 * 1048576 + 12345, 7);
  ZipCopy c;
  ASSERT_TRUE(c.start({h / "pipe.zip"}, h / "new/roms"));
  EXPECT_EQ(c.running.load(), 1);
  EXPECT_FALSE(c.start({h / "other.zip"}, h / "new/roms"));
  FILE* w = std::fopen((h / "pipe.zip").c_str(), "wb");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, 1048576 + 1000, w), 1048576u + 1000);
  std::fflush(w);
  ASSERT_TRUE(wait_until([&] { return c.mb_copied.load() == 1 || c.done.load(); }, 20));
  EXPECT_EQ(c.mb_copied.load(), 1);
  EXPECT_TRUE(fs::exists(h / "new/roms/picked-pipe.zip.part"));
  EXPECT_FALSE(fs::exists(h / "new/roms/picked-pipe.zip"));
  EXPECT_EQ(c.running.load(), 1);
  ASSERT_EQ(std::fwrite(data.data() + 1048576 + 1000, 1, data.size() - 1048576 - 1000, w),
            data.size() - 1048576 - 1000);
  std::fclose(w);
  ASSERT_TRUE(wait_until([&] { return c.done.load() == 1; }));
  EXPECT_EQ(c.running.load(), 0);
  EXPECT_EQ(c.mb_copied.load(), 3);
  EXPECT_EQ(read_bytes(h / "new/roms/picked-pipe.zip"), data);
  EXPECT_TRUE(part_files(h / "new/roms").empty());
  std::lock_guard<std::mutex> lock(c.mutex);
  EXPECT_EQ(c.copied, std::vector<std::string>{h / "new/roms/picked-pipe.zip"});
  EXPECT_EQ(c.error, "");
}

// After a stop signal a copy run stops before its next block: nothing is copied, no scratch
// file stays, and no failure is told.
TEST(AppZipCopy, StopSignalEndsACopy) {
  Here h;
  write_bytes(h / "big.zip", random_bytes(3 * 1048576, 3));
  plat::install_stop_signals();
  std::raise(SIGTERM);
  ASSERT_TRUE(plat::stop_flag().load());
  ZipCopy c;
  copy_run(c, {h / "big.zip", h / "big.zip"}, h / "roms");
  std::lock_guard<std::mutex> lock(c.mutex);
  EXPECT_TRUE(c.copied.empty());
  EXPECT_EQ(c.error, "");
  EXPECT_FALSE(fs::exists(h / "roms/picked-big.zip"));
  EXPECT_TRUE(part_files(h / "roms").empty());
}

// Each failing source leaves no scratch file and its error; those before and after it are
// still copied, and the run's error is the last one.
TEST(AppZipCopy, FailuresRemoveTheScratchAndTheRunGoesOn) {
  Here h;
  fs::create_directories(h / "dir.zip");
  write_text(h / "empty.zip", "");
  write_text(h / "good.zip", "PK good");
  write_text(h / "late.zip", "PK late");
  fs::create_directories(h / "roms/picked-late.zip");  // the move onto it fails
  struct Case {
    std::vector<std::string> sources;
    std::string error_start;
  } cases[] = {
      {{h / "missing.zip"}, "could not read missing.zip ("},
      {{h / "dir.zip"}, "could not read dir.zip ("},  // opens, but reading fails
      {{h / "empty.zip"}, "could not read empty.zip ("},
      {{h / "late.zip"}, "could not write " + h / "roms/picked-late.zip"},
      {{h / "missing.zip", h / "good.zip", h / "dir.zip"}, "could not read dir.zip ("},
  };
  for (const Case& k : cases) {
    ZipCopy c;
    copy_run(c, k.sources, h / "roms");
    std::lock_guard<std::mutex> lock(c.mutex);
    EXPECT_EQ(c.error.rfind(k.error_start, 0), 0u) << k.sources[0] << ": " << c.error;
    EXPECT_EQ(c.error.find("()"), std::string::npos) << c.error;  // a reason is always given
    // A read that fails is told from the end of the file by the stream's state.
    if (k.sources.back() == h / "dir.zip") {
      EXPECT_EQ(c.error.find("empty"), std::string::npos) << c.error;
    }
    EXPECT_TRUE(part_files(h / "roms").empty()) << k.sources[0];
    EXPECT_EQ(c.copied.size(), k.sources.size() == 3 ? 1u : 0u) << k.sources[0];
  }
  EXPECT_EQ(read_text(h / "roms/picked-good.zip"), "PK good");

  // A folder that cannot be made: the scratch does not open.
  ZipCopy c;
  copy_run(c, {h / "good.zip"}, h / "empty.zip/roms");
  std::lock_guard<std::mutex> lock(c.mutex);
  EXPECT_EQ(c.error.rfind("could not read good.zip (", 0), 0u) << c.error;
}

// Rows, message line and notices follow the catalogue: a complete set found but not importable,
// scudplus without scud.zip, nothing of daytona2; the searched folders with home as "~".
TEST(AppRomImport, RowsAndNoticesFromTheCatalogue) {
  Here h;
  fs::create_directories(h / "zips");
  fs::create_directories(h / "arcade/roms");
  std::string error;
  forge::Options listed;
  listed.listed_only = true;  // enough to be found, not to be made
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", h / "zips", listed, error)) << error;
  forge::Options no_parent;
  no_parent.with_parent = false;
  ASSERT_TRUE(forge::write_set_zips("scudplus", h / "zips", no_parent, error)) << error;

  ui::Menu menu;
  RomImportState s(&menu, h / "data", "/nonexistent/zenity");
  rom_import_screen(s);
  ASSERT_EQ(menu.roms.rows.size(), 3u);
  for (const ui::Menu::Row& r : menu.roms.rows) EXPECT_EQ(r.status, "Not found") << r.title;

  hand_in(s, h / "zips");
  bool made = false;
  EXPECT_EQ(frames_until_result(s, made), 0);
  EXPECT_EQ(s.zip_paths, (std::vector<std::string>{"roms", h / "zips"}));
  ASSERT_EQ(menu.roms.rows.size(), 3u);
  EXPECT_EQ(menu.roms.rows[0].title, "Daytona USA 2: Power Edition (dayto2pe.zip)");
  EXPECT_EQ(menu.roms.rows[0].status, "Found");
  EXPECT_EQ(menu.roms.rows[1].status, "Not found");
  int scud_only = 0;
  for (const forge::Chip& c : forge::set_chips("scudplus"))
    scud_only += forge::zip_name_of("scudplus", c) == "scud.zip";
  EXPECT_EQ(menu.roms.rows[2].status, std::to_string(scud_only) + " chips missing (scud.zip?)");
  for (const ui::Menu::Row& r : menu.roms.rows) EXPECT_EQ(r.state, 0);
  EXPECT_EQ(s.notice.rfind("Not made: ", 0), 0u) << s.notice;
  EXPECT_EQ(menu.roms.message, s.notice);
  EXPECT_FALSE(menu.roms.busy);
  EXPECT_EQ(menu.roms.other_folders, std::vector<std::string>{"~/arcade/roms"});
}

// A run that makes a set returns true once and turns its row "Ready"; the same path handed in
// again is kept once and scanned again, and finds nothing new.
TEST(AppRomImport, MadeSetsAndTheSamePathAgain) {
  Here h;
  fs::create_directories(h / "zips");
  std::string error;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", h / "zips", {}, error)) << error;
  ui::Menu menu;
  RomImportState s(&menu, h / "data", "/nonexistent/zenity");
  hand_in(s, h / "zips/dayto2pe.zip");
  rom_import_screen(s);
  EXPECT_TRUE(menu.roms.busy);
  EXPECT_FALSE(menu.roms.message.empty());  // the job's status line
  bool made = false;
  EXPECT_EQ(frames_until_result(s, made), 1);
  EXPECT_EQ(s.notice, "Made: " + m3::roms::set_description("dayto2pe"));
  EXPECT_EQ(menu.roms.rows[0].status, "Ready");
  EXPECT_EQ(menu.roms.rows[0].state, 1);

  hand_in(s, h / "zips/dayto2pe.zip");
  EXPECT_EQ(frames_until_result(s, made), 0);
  EXPECT_EQ(s.zip_paths.size(), 2u);
  EXPECT_EQ(s.notice, "Nothing new in these zips.");
  EXPECT_EQ(menu.roms.message, "Nothing new in these zips.");
}

// A first start with nothing handed in claims nothing; a zip that cannot be read is named
// with its reason instead of "Nothing new".
TEST(AppRomImport, UnreadableZipsAreNamedAndABareStartClaimsNothing) {
  Here h;
  ui::Menu menu;
  RomImportState s(&menu, h / "data", "/nonexistent/zenity");
  scan_for_zips(s);
  bool made = false;
  EXPECT_EQ(frames_until_result(s, made), 0);
  EXPECT_EQ(s.notice, "");
  EXPECT_EQ(menu.roms.message, "");

  fs::create_directories(h / "zips");
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", h / "zips", {}, error, &written)) << error;
  const std::vector<uint8_t> zip = read_bytes(written.at(0));
  write_bytes(h / "zips/dayto2pe.zip", std::vector<uint8_t>(zip.begin(), zip.begin() + zip.size() / 2));
  hand_in(s, h / "zips/dayto2pe.zip");
  EXPECT_EQ(frames_until_result(s, made), 0);
  EXPECT_EQ(s.notice, "Could not read " + h / "zips/dayto2pe.zip" + " (not a zip file, or cut short).");
  EXPECT_EQ(menu.roms.message, s.notice);
  EXPECT_EQ(menu.roms.rows[0].status, "Not found");
}

// Content URIs are copied into roms/ first, then scanned from there. While the copy runs the
// message line shows its megabytes (also over a running import), more URIs are refused with a
// notice, and plain paths are still taken.
TEST(AppRomImport, ContentUrisAreCopiedThenScanned) {
  Here h;
  // "content://x/…" names the relative folder "content:" on this system.
  fs::create_directories(h / "content:/x");
  fs::create_directories(h / "zips");
  std::string error;
  std::vector<std::string> written;
  ASSERT_TRUE(forge::write_set_zips("dayto2pe", h / "zips", {}, error, &written)) << error;
  const std::vector<uint8_t> zip = read_bytes(written.at(0));
  ASSERT_EQ(mkfifo("content:/x/primary%3ADownload%2Fdayto2pe.zip", 0600), 0);
  write_text(h / "zips/notes.txt", "not a zip");

  ui::Menu menu;
  RomImportState s(&menu, h / "data", "/nonexistent/zenity");
  hand_in(s, "content://x/primary%3ADownload%2Fdayto2pe.zip");
  rom_import_screen(s);
  EXPECT_TRUE(s.copier.running.load());
  hand_in(s, "content://x/other.zip");
  hand_in(s, h / "zips/notes.txt");
  rom_import_screen(s);
  EXPECT_EQ(s.notice, "Still copying: choose them again when it is done.");
  EXPECT_EQ(s.zip_paths.back(), h / "zips/notes.txt");
  EXPECT_TRUE(menu.roms.busy);
  EXPECT_EQ(menu.roms.message, "Copying the zips from the phone\xE2\x80\xA6 0 MB");

  FILE* w = std::fopen("content:/x/primary%3ADownload%2Fdayto2pe.zip", "wb");
  ASSERT_NE(w, nullptr);
  std::fwrite(zip.data(), 1, zip.size(), w);
  std::fclose(w);
  bool made = false;
  frames_until_result(s, made);
  if (!made) frames_until_result(s, made);  // the scan of notes.txt may end first
  EXPECT_TRUE(made);
  EXPECT_EQ(read_bytes(h / "roms/picked-dayto2pe.zip"), zip);
  EXPECT_FALSE(fs::exists(h / "roms/picked-dayto2pe.zip.part"));
  EXPECT_TRUE(m3::roms::set_ready(h / "data", "dayto2pe"));
  EXPECT_EQ(menu.roms.rows[0].status, "Ready");

  // A URI that cannot be read: its notice, and nothing left behind.
  hand_in(s, "content://x/gone/thing");
  rom_import_screen(s);
  ASSERT_TRUE(wait_until([&] { return s.copier.done.load() == 1; }));
  rom_import_screen(s);
  EXPECT_EQ(s.notice.rfind("Not copied: could not read 1.zip (", 0), 0u) << s.notice;
  EXPECT_EQ(menu.roms.message, s.notice);
  EXPECT_TRUE(part_files(h / "roms").empty());
}

TEST(AppRomImport, ChooseGame) {
  Here h;
  auto make = [&](const char* set) {
    fs::create_directories(h / ("data/" + std::string(set)));
    write_text(h / ("data/" + std::string(set) + "/romset.json"), "{}");
  };
  ui::Settings st;
  st.game = "scudplus";
  GameChoice none = choose_game(h / "data", st, -1);
  EXPECT_TRUE(none.made.empty());
  EXPECT_EQ(none.priority, "");
  make("daytona2");
  make("dayto2pe");
  GameChoice pe = choose_game(h / "data", st, -1);  // the settings' game is not made
  EXPECT_EQ(pe.made, (std::vector<std::string>{"dayto2pe", "daytona2"}));
  EXPECT_EQ(pe.priority, "dayto2pe");
  make("scudplus");
  st.scud_courses = true;
  GameChoice scud = choose_game(h / "data", st, -1);
  EXPECT_EQ(scud.made, (std::vector<std::string>{"dayto2pe", "scudplus", "daytona2"}));
  EXPECT_EQ(scud.priority, "scudplus");
  EXPECT_TRUE(scud.course_pictures);
  for (int forced : {0, 2, 4})  // a forced course, the first one too: its own work, no pictures
    EXPECT_FALSE(choose_game(h / "data", st, forced).course_pictures) << forced;
  st.scud_courses = false;
  EXPECT_FALSE(choose_game(h / "data", st, -1).course_pictures);
}

TEST(AppRomImport, TypedPathsAndTheDropVariable) {
  EXPECT_EQ(typed_path("~/roms/a.zip", "/home/a"), "/home/a/roms/a.zip");
  EXPECT_EQ(typed_path("~/roms/a.zip", "/home/a/"), "/home/a/roms/a.zip");
  EXPECT_EQ(typed_path("~/roms", "/"), "/roms");
  EXPECT_EQ(typed_path("~/roms", ""), "~/roms");
  EXPECT_EQ(typed_path("~roms", "/home/a"), "~roms");
  EXPECT_EQ(typed_path("/x/~/y", "/home/a"), "/x/~/y");

  struct Case {
    const char* value;
    double at;
    std::vector<std::string> paths;
    std::string on = "";  // the screen's state it waits for
  } cases[] = {
      {"2.5:a.zip|b c.zip", 2.5, {"a.zip", "b c.zip"}},
      {"1:a.zip||b.zip|", 1, {"a.zip", "", "b.zip", ""}},
      {"0:x:y.zip", 0, {"x:y.zip"}},  // only the first ':' ends the time
      {"3", 3, {""}},
      {"soon:a.zip", 0, {"a.zip"}},
      {"@roms:a.zip|b.zip", 0, {"a.zip", "b.zip"}, "roms"},
  };
  for (const Case& c : cases) {
    const RomsDrop d = parse_roms_drop(c.value);
    EXPECT_EQ(d.at, c.at) << c.value;
    EXPECT_EQ(d.paths, c.paths) << c.value;
    EXPECT_EQ(d.on, c.on) << c.value;
  }
}

namespace {

// A stand-in dialog program: records its arguments (NUL-separated) in args.bin, then runs body.
std::string stub_tool(const Here& h, const std::string& name, const std::string& body) {
  fs::create_directories(h / "bin");
  const std::string path = h / ("bin/" + name);
  write_text(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + h / "args.bin" + "'\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> recorded_args(const Here& h) {
  const std::string text = read_text(h / "args.bin");
  std::vector<std::string> args;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

}  // namespace

// The dialog program is run with an argument list, never through a shell: the names it prints
// come back exactly as written, and nothing in them runs.
TEST(AppZipPicker, PrintedPathsComeBackAsWritten) {
  Here h;
  const std::vector<std::string> names = {h / "my zips/day to 2.zip", h / "it's \"quoted\".zip", h / "$(touch ran).zip",
                                          h / "x; touch ran2; .zip", "`touch ran3`.zip"};
  std::string answer;
  for (const std::string& n : names) answer += n + "\n";
  write_text(h / "answer.txt", answer);
  stub_tool(h, "zenity", "cat '" + h / "answer.txt" + "'\n");
  setenv("PATH", (h / "bin:/usr/bin:/bin").c_str(), 1);
  std::mutex m;
  std::vector<std::string> pending = {"before"};
  {
    ZipPicker picker;  // finds the stand-in on PATH
    ASSERT_TRUE(picker.available());
    ASSERT_TRUE(picker.pick(m, pending));
    ASSERT_TRUE(wait_until([&] { return !picker.open(); }));
  }
  std::vector<std::string> want = {"before"};
  want.insert(want.end(), names.begin(), names.end());
  EXPECT_EQ(pending, want);
  for (const char* f : {"ran", "ran2", "ran3"}) EXPECT_FALSE(fs::exists(h / f)) << f;
  std::vector<std::string> args = recorded_args(h);
  EXPECT_EQ(args, ZipPicker::arguments("zenity"));
  EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--title=Choose zips", "--multiple", "--separator=\n",
                                            "--file-filter=Zip files | *.zip *.ZIP"}));
}

// A cancel (exit status 1) hands nothing in, whatever was printed; kdialog serves when zenity
// is not there, and with neither the paths are typed instead.
TEST(AppZipPicker, CancelKdialogAndNoTool) {
  Here h;
  stub_tool(h, "kdialog", "echo " + h / "a.zip" + "\nexit 1\n");
  setenv("PATH", (h / "bin").c_str(), 1);
  std::mutex m;
  std::vector<std::string> pending;
  {
    ZipPicker picker;
    ASSERT_TRUE(picker.available());
    ASSERT_TRUE(picker.pick(m, pending));
    ASSERT_TRUE(wait_until([&] { return !picker.open(); }));
    EXPECT_EQ(recorded_args(h), ZipPicker::arguments("kdialog"));
    EXPECT_EQ(recorded_args(h).at(2), "--getopenfilename");
  }
  EXPECT_TRUE(pending.empty());

  setenv("PATH", (h / "nothing:" + h / "zips").c_str(), 1);
  ZipPicker none;
  EXPECT_FALSE(none.available());
  EXPECT_FALSE(none.pick(m, pending));
  ui::Menu menu;
  RomImportState s(&menu, h / "data", "");
  EXPECT_FALSE(s.picker.available());
}

// One dialog at a time; at exit the open one is ended by its pid, even when something it
// started still holds its output, and the thread is joined.
TEST(AppZipPicker, OneAtATimeAndEndedAtExit) {
  Here h;
  const std::string tool = stub_tool(h, "zenity", "sleep 30 2>/dev/null\necho late.zip\n");
  setenv("PATH", "/usr/bin:/bin", 1);
  std::mutex m;
  std::vector<std::string> pending;
  const auto start = std::chrono::steady_clock::now();
  {
    ZipPicker picker(tool);
    ASSERT_TRUE(picker.pick(m, pending));
    EXPECT_TRUE(picker.open());
    EXPECT_FALSE(picker.pick(m, pending));
    ASSERT_TRUE(wait_until([&] { return fs::exists(h / "args.bin"); }));
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
  EXPECT_TRUE(pending.empty());
}
