/*
 * Checks how settings text becomes a ui::Settings record and goes back to a file, and how controls
 * and their bindings are named. The file tests work in a TempDir: text is written to an .ini file,
 * ui::read_settings fills a record from it, and single fields or the whole record are compared.
 * Reading changes what the text names and leaves the rest, so defaults, or values set beforehand,
 * show through. Writing goes by way of a ".tmp" file beside the target, and the write tests depend
 * on that name.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.h"

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

// Each call overwrites settings.ini and starts from a new default record, so many cases can share
// one folder without one leaking into the next.
ui::Settings read_from(const TempDir& d, const std::string& text) {
  write_text(d / "settings.ini", text);
  ui::Settings s;
  EXPECT_TRUE(ui::read_settings(s, d / "settings.ini"));
  return s;
}

// A predicate instead of an expected value, since the cases look at fields of different types; the
// text doubles as the failure message.
struct Case {
  std::string text;
  std::function<bool(const ui::Settings&)> check;
};

}  // namespace

// Out-of-range numbers are fitted, not refused, and each key has its own way: msaa goes down to a
// step (3 gives 2), render_height goes up (600 gives 720), and force_strength lifts 10 to 25 but
// keeps 0 as it is. Numbers take C prefixes, so 010 is 8. A known key of a game's block also sets
// that block's "given", while an unknown one such as scud_bogus sets neither. A reserved key name
// leaves the default binding, while "none" clears it.
TEST(AppSettings, ReadTable) {
  TempDir d;
  const ui::Settings def;
  const Case cases[] = {
      {"msaa = 3\n", [](auto& s) { return s.msaa == 2; }},
      {"msaa = 0\n", [](auto& s) { return s.msaa == 1; }},
      {"msaa = 16\n", [](auto& s) { return s.msaa == 8; }},
      {"msaa = x\n", [](auto& s) { return s.msaa == 1; }},
      {"msaa = 0x8\n", [](auto& s) { return s.msaa == 8; }},
      {"volume = 010\n", [](auto& s) { return s.volume == 8; }},
      {"render_height = 1\n", [](auto& s) { return s.render_height == 540; }},
      {"render_height = 600\n", [](auto& s) { return s.render_height == 720; }},
      {"render_height = 2160\n", [](auto& s) { return s.render_height == 1080; }},
      {"render_height = -5\n", [](auto& s) { return s.render_height == 0; }},
      {"force_strength = 10\n", [](auto& s) { return s.force_strength == 25; }},
      {"force_strength = 0\n", [](auto& s) { return s.force_strength == 0; }},
      {"force_strength = 250\n", [](auto& s) { return s.force_strength == 100; }},
      {"link_port = 80\n", [](auto& s) { return s.link_port == 1024; }},
      {"link_port = 70000\n", [](auto& s) { return s.link_port == 65534; }},
      // Clamped before narrowing: 2^32 is not 0, and a huge number is not negative.
      {"link_port = 4294967296\n", [](auto& s) { return s.link_port == 65534; }},
      {"volume = 4294967296\n", [](auto& s) { return s.volume == 100; }},
      {"volume = 99999999999999999999999\n", [](auto& s) { return s.volume == 100; }},
      {"fullscreen = 4294967296\n", [](auto& s) { return s.fullscreen; }},
      {"menu_colour = 0\n", [](auto& s) { return s.menu_colours == 2; }},
      {"menu_colour = 1\n", [](auto& s) { return s.menu_colours == 1; }},
      {"laps_beginner = 3\n", [](auto& s) { return s.daytona.laps_beginner == 8 && s.daytona.given; }},
      {"scud_laps_medium = 1\n", [](auto& s) { return s.scud.laps_medium == 3 && s.scud.given; }},
      {"scud_laps_super_beginner = 12\n", [](auto& s) { return s.scud.laps_super_beginner == 9; }},
      {"scud_bogus = 3\n", [](auto& s) { return !s.scud.given && !s.daytona.given; }},
      {"scud_country = 7\n", [](auto& s) { return s.scud.country == 2 && !s.daytona.given; }},
      {"vocal = 5\n", [](auto& s) { return s.daytona.vocal == 1 && s.daytona.given; }},
      {"key_accel = Escape\n", [](auto& s) { return s.bindings[2].key == "Up"; }},
      {"key_accel = F12\n", [](auto& s) { return s.bindings[2].key == "Up"; }},
      {"key_accel = none\npad_accel = none\n",
       [](auto& s) { return s.bindings[2].key.empty() && s.bindings[2].pad.empty(); }},
      {"pad_accel = none   \t\n", [](auto& s) { return s.bindings[2].pad.empty(); }},
      {"key_accel = W\n", [](auto& s) { return s.bindings[2].key == "W"; }},
      {"fullscreen =\n", [](auto& s) { return !s.fullscreen; }},
      {"game =\n", [](auto& s) { return s.game == "dayto2pe"; }},
      {"link_address = 10.0.0.1\nlink_address =\n", [](auto& s) { return s.link_address.empty(); }},
      {"fullscreen=0\n", [](auto& s) { return !s.fullscreen; }},
      {"fullscreen\t= 0\n", [](auto& s) { return s.fullscreen; }},
      {"   fullscreen = 0\n", [](auto& s) { return !s.fullscreen; }},
      {" # fullscreen = 0\n", [](auto& s) { return s.fullscreen; }},
      {"#fullscreen = 0\n", [](auto& s) { return s.fullscreen; }},
      {"fullscreen = 0\r\n", [](auto& s) { return !s.fullscreen; }},
      {"\n\t\nfullscreen = 0", [](auto& s) { return !s.fullscreen; }},
      {"volume = 10\nvolume = 20\n", [](auto& s) { return s.volume == 20; }},
      {"beginner = 7\n", [](auto& s) { return s.beginner == 1; }},
      // The game id becomes a folder name: only the known sets.
      {"game = scudplus\n", [](auto& s) { return s.game == "scudplus"; }},
      {"game = ../../etc\n", [](auto& s) { return s.game == "dayto2pe"; }},
      {"game = daytona2\n", [](auto& s) { return s.game == "dayto2pe"; }},
      {"link_address = " + std::string(80, 'a') + "\n",
       [](auto& s) { return s.link_address == std::string(63, 'a'); }},
  };
  for (const Case& c : cases) {
    ui::Settings s = read_from(d, c.text);
    EXPECT_TRUE(c.check(s)) << c.text;
  }
  EXPECT_TRUE(read_from(d, "") == def);
  EXPECT_TRUE(read_from(d, "# only\n# comments\n") == def);
}

TEST(AppSettings, MissingFileLeavesDefaults) {
  TempDir d;
  ui::Settings s;
  // Set beforehand to show that a missing file leaves the caller's values alone and does not reset
  // them.
  s.volume = 33;
  EXPECT_FALSE(ui::read_settings(s, d / "nothing.ini"));
  EXPECT_EQ(s.volume, 33);
}

// Files that are not settings are refused at once with one line, kept whole as .bad (so the
// settings written next cannot replace them), and leave the record as it was.
TEST(AppSettings, RefusedFilesAreKeptAsBad) {
  // "make" takes the path because each case builds its obstacle twice, under two names. The kinds
  // are ones a plain open and read would handle badly: opening a FIFO for reading waits for a
  // writer, and /dev/zero never ends. The two links show that the check looks at what a link leads
  // to.
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* why;
  } cases[] = {
      {"/dev/full", [](const std::string& p) { ASSERT_EQ(symlink("/dev/full", p.c_str()), 0); }, "not a regular file"},
      {"/dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, "not a regular file"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "not a regular file"},
      {"over 1 MB", [](const std::string& p) { write_text(p, "volume = 5\n" + std::string(1 << 20, '#')); },
       "over 1 MB"},
  };
  for (const Case& c : cases) {
    TempDir d;
    const std::string path = d / "settings.ini";
    c.make(path);
    ui::Settings s;
    s.volume = 33;
    std::string error;
    EXPECT_FALSE(ui::read_settings(s, path, &error)) << c.name;
    EXPECT_EQ(error, "settings: " + path + ": " + c.why + ", kept as " + path + ".bad; defaults used") << c.name;
    EXPECT_EQ(s.volume, 33) << c.name;
    struct stat st;
    // lstat looks at the link itself; stat would follow it to the device and say nothing about
    // whether the link was moved.
    EXPECT_NE(lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(lstat((path + ".bad").c_str(), &st), 0) << c.name;
    // "volume = 5\n" is 11 bytes, so the kept file must be 11 + 1048576 bytes long: moved whole,
    // not cut at the limit.
    if (std::string(c.name) == "over 1 MB") {
      EXPECT_EQ(st.st_size, off_t(11 + (1 << 20))) << c.name;
    }
    // Settings are written anew beside it; without an error string the line goes to stderr.
    ASSERT_TRUE(ui::write_settings(s, path)) << c.name;
    // A second name, because the first path now holds good settings and its .bad is taken.
    c.make(path + "2");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ui::read_settings(s, path + "2"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: " + path + "2: " + c.why + ", kept as " + path + "2.bad; defaults used\n");
  }
  // Exactly 1 MB is still read.
  TempDir d;
  // 11 bytes of setting and 1048576 - 11 of '#' make exactly the limit, which is inclusive. The
  // long comment is read in pieces, and each piece begins with '#' and is skipped too.
  write_text(d / "settings.ini", "volume = 5\n" + std::string((1 << 20) - 11, '#'));
  ui::Settings s;
  EXPECT_TRUE(ui::read_settings(s, d / "settings.ini"));
  EXPECT_EQ(s.volume, 5);
}

TEST(AppSettings, LongLineReadsItsRestAsAFurtherLine) {
  TempDir d;
  // 255 characters go into one read; the rest of the line is parsed as a line of its own.
  std::string line = "link_address = " + std::string(240, 'b') + "volume = 5\n";
  // "link_address = " is 15 characters, so with 240 more the first read ends just before "volume =
  // 5". The address itself is then cut to 63.
  ui::Settings s = read_from(d, line);
  EXPECT_EQ(s.volume, 5);
  EXPECT_EQ(s.link_address, std::string(63, 'b'));
}

TEST(AppSettings, RoundTripAndNormalForm) {
  TempDir d;
  ui::Settings s;
  // The values are ones the reader keeps unchanged; a value it fits, such as msaa 3, would come
  // back different and break the comparison below.
  s.fullscreen = false;
  s.msaa = 8;
  s.render_height = 720;
  s.volume = 55;
  s.link_address = "192.168.1.5";
  // An empty key is written as "none", since that is the word the reader takes for a cleared
  // binding.
  s.bindings[3].key = "";
  s.bindings[16].pad = "jaxis2~-@Wheel";
  s.game = "scudplus";
  // "given" decides whether a game's block is written at all, so it has to be set along with the
  // block's values.
  s.daytona.given = true;
  s.daytona.laps_beginner = 12;
  s.scud.given = true;
  s.scud.coin_setting = 27;
  ASSERT_TRUE(ui::write_settings(s, d / "settings.ini"));
  ui::Settings back;
  ASSERT_TRUE(ui::read_settings(back, d / "settings.ini"));
  EXPECT_TRUE(back == s);

  std::string text = read_text(d / "settings.ini");
  EXPECT_EQ(text.rfind("# Ostrel settings\n", 0), 0u);
  // The newlines on both sides pin the match to a whole line; without the first, "laps_beginner =
  // 12" would also be found inside a scud_ key.
  EXPECT_NE(text.find("\nkey_brake = none\n"), std::string::npos);
  EXPECT_NE(text.find("\nlaps_beginner = 12\n"), std::string::npos);
  EXPECT_NE(text.find("\nscud_coin_setting = 27\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(d / "settings.ini.tmp"));

  // Blocks not given stay out; an empty address ends its line in "= ".
  ui::Settings plain;
  ASSERT_TRUE(ui::write_settings(plain, d / "plain.ini"));
  std::string p = read_text(d / "plain.ini");
  // This also rules out the scud_ keys that end in the same name.
  EXPECT_EQ(p.find("laps_beginner"), std::string::npos);
  EXPECT_EQ(p.find("scud_country"), std::string::npos);
  EXPECT_NE(p.find("\nlink_address = \n"), std::string::npos);
  ui::Settings back2;
  ASSERT_TRUE(ui::read_settings(back2, d / "plain.ini"));
  EXPECT_TRUE(back2 == plain);
  EXPECT_FALSE(back2.daytona.given);
}

TEST(AppSettings, HandEditedFileComesBackInNormalForm) {
  TempDir d;
  // A line without '=' and an unknown key are passed over, and the read still succeeds.
  ui::Settings s = read_from(d, "junk line\nmsaa=3\n  volume = 200\nnot_a_key = 1\n");
  ASSERT_TRUE(ui::write_settings(s, d / "settings.ini"));
  // The file is written from the record, not edited in place, so lines the reader did not take are
  // gone, and fitted values replace the typed ones: 3 becomes 2, 200 becomes 100.
  std::string text = read_text(d / "settings.ini");
  EXPECT_EQ(text.find("junk"), std::string::npos);
  EXPECT_EQ(text.find("not_a_key"), std::string::npos);
  EXPECT_NE(text.find("\nmsaa = 2\n"), std::string::npos);
  EXPECT_NE(text.find("\nvolume = 100\n"), std::string::npos);
}

TEST(AppSettings, FailedWriteKeepsTheOldFile) {
  TempDir d;
  const std::string path = d / "settings.ini";
  write_text(path, "volume = 7\n");
  // The temporary file cannot be made: a folder stands in its place.
  std::filesystem::create_directory(path + ".tmp");
  ui::Settings s;
  std::string error;
  EXPECT_FALSE(ui::write_settings(s, path, &error));
  EXPECT_NE(error.find("settings: "), std::string::npos);
  // The target may be touched only once the temporary file is complete, so a failure to create it
  // costs nothing.
  EXPECT_EQ(read_text(path), "volume = 7\n");
  // The folder has to go before the link below can take its name.
  std::filesystem::remove(path + ".tmp");

  // A full disk: the write fails and the old file stays as it was.
  if (std::filesystem::exists("/dev/full")) {
    // Opening /dev/full works and writing to it fails for lack of space. With buffered output that
    // may show only at flush or close, so the writer has to notice it there, before the temporary
    // file takes the old one's place.
    std::filesystem::create_symlink("/dev/full", path + ".tmp");
    EXPECT_FALSE(ui::write_settings(s, path, &error));
    EXPECT_EQ(read_text(path), "volume = 7\n");
  }
}

TEST(AppSettings, ControlTableAndLabels) {
  EXPECT_EQ(ui::control_label(0), "Steer left");
  EXPECT_EQ(ui::control_label(19), "Service");
  // Labels and keys are looked up by index, with 19 the last control; an index outside the table
  // on either side gives an empty string.
  EXPECT_EQ(ui::control_label(20), "");
  EXPECT_EQ(ui::control_label(-1), "");
  EXPECT_EQ(ui::control_key(2), "accel");
  EXPECT_EQ(ui::control_key(-3), "");
  ui::Binding b[ui::kControlCount];
  ui::reset_controls(b);
  EXPECT_EQ(b[0].key, "Left");
  EXPECT_EQ(b[0].pad, "leftx-");
  EXPECT_EQ(b[6].key, "");
  EXPECT_EQ(b[16].pad, "x");
  EXPECT_EQ(b[17].pad, "back");

  const std::pair<const char*, const char*> pads[] = {
      {"jhat0left", "Hat left"},   {"jbutton12", "Button 12"}, {"leftx+", "L stick \u2192"},
      {"jaxis3~+", "Axis 3 pedal"}, {"jaxis3+", "Axis 3 +"},   {"jaxis0-", "Axis 0 -"},
      {"jaxis2~-", "Axis 2 pedal"}, {"righttrigger@Pad 2", "RT"}, {"", "\u2014"},
      {"dpup", "D-pad \u2191"},     {"whatever", "whatever"},
  };
  // A '~' makes an axis a pedal and drops its sign, the "@" part naming a device is left out, an
  // empty binding shows a dash, and an unknown name comes back as it is.
  for (auto& [in, out] : pads) EXPECT_EQ(ui::binding_text(in), out) << in;
  EXPECT_EQ(ui::key_label("Up"), "\u2191");
  EXPECT_EQ(ui::key_label(""), "\u2014");
  // Names match by exact case, so "up" is not the arrow key and is shown unchanged; the same goes
  // for "Start" below.
  EXPECT_EQ(ui::key_label("up"), "up");
  EXPECT_TRUE(ui::is_reserved_key("F9"));
  EXPECT_FALSE(ui::is_reserved_key("F10"));
  EXPECT_TRUE(ui::is_start_name("start"));
  EXPECT_FALSE(ui::is_start_name("Start"));
}
