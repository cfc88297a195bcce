/*
 * Runs settings files through the reader and writer of ui::Settings and checks the record, the
 * text and what is left on disk. The file tests work in temporary folders, where text is read into
 * a record and compared by field or as a whole. Odd values are pulled into range while reading, so
 * only records already in normal form can come back equal after a write. The refusal and
 * failed-write tests also look at the neighbouring names path.bad and path.tmp, and there the
 * order of steps matters, as a later step reuses a name that an earlier one freed.
 */
#include "ui/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.h"

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

namespace {

// Each call replaces settings.ini and fills a new record, so a field the text does not set shows
// its default and nothing carries over from an earlier call.
ui::Settings read_from(const TempDir& d, const std::string& text) {
  write_text(d / "settings.ini", text);
  ui::Settings s;
  EXPECT_TRUE(ui::read_settings(s, d / "settings.ini"));
  return s;
}

struct Case {
  std::string text;
  std::function<bool(const ui::Settings&)> check;
};

}  // namespace

// Numbers are read with C prefixes, so 0x8 is 8 and 010 is octal 8; msaa = x ends at 1, as 0 does,
// not at the default 4. Then the value is fitted to the field. msaa goes down to a listed step (3
// to 2), render_height goes up (600 to 720, though 540 is nearer), and a value above the largest
// step becomes the largest. force_strength keeps 0 as off but lifts 10 to 25.
TEST(UiSettings, ReadTable) {
  TempDir d;
  const ui::Settings def;
  // More rules in the rows: link_port stops at 65534, which leaves 65535 for the port after it.
  // The last of two equal keys wins. Spaces before a key are skipped, but a tab between key and =
  // makes the line unknown, so fullscreen stays on. A known arcade key sets its block's given flag
  // even when its value is clamped; an unknown one such as scud_bogus does not. For a binding,
  // none clears it, while a reserved key such as Escape is dropped and the default Up stays.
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
      {"key_accel = F10\n", [](auto& s) { return s.bindings[2].key == "Up"; }},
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
      {"link_address = " + std::string(80, 'a') + "\n", [](auto& s) { return s.link_address == std::string(63, 'a'); }},
  };
  for (const Case& c : cases) {
    ui::Settings s = read_from(d, c.text);
    EXPECT_TRUE(c.check(s)) << c.text;
  }
  // An empty file or one of comments only still counts as read, since read_from expects true, yet
  // changes nothing.
  EXPECT_TRUE(read_from(d, "") == def);
  EXPECT_TRUE(read_from(d, "# only\n# comments\n") == def);
}

TEST(UiSettings, MissingFileLeavesDefaults) {
  TempDir d;
  ui::Settings s;
  // 33 is not the default 80, so a reader that reset the record before failing would show up.
  s.volume = 33;
  EXPECT_FALSE(ui::read_settings(s, d / "nothing.ini"));
  EXPECT_EQ(s.volume, 33);
}

// Files that are not settings are refused at once with one line, kept whole as .bad (so the
// settings written next cannot replace them), and leave the record as it was.
TEST(UiSettings, RefusedFilesAreKeptAsBad) {
  // make puts the unsuitable thing at the given path, and why is the phrase the message must
  // contain. The type has to be checked before reading: /dev/zero never ends, and opening a FIFO
  // normally waits for a writer. The file over 1 MB starts with a good volume = 5, so parsing
  // first and refusing later would leave 5 in the record instead of 33.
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
    // lstat looks at the name itself. stat would follow the links to /dev/full and /dev/zero and
    // say nothing about whether the link was moved to .bad.
    EXPECT_NE(lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_EQ(lstat((path + ".bad").c_str(), &st), 0) << c.name;
    if (std::string(c.name) == "over 1 MB") {
      // st still holds the .bad file from the lstat above. Its size is 11 bytes for volume = 5
      // with its newline plus 1048576, so nothing was cut off.
      EXPECT_EQ(st.st_size, off_t(11 + (1 << 20))) << c.name;
    }
    // Settings are written anew beside it; without an error string the line goes to stderr.
    ASSERT_TRUE(ui::write_settings(s, path)) << c.name;
    c.make(path + "2");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ui::read_settings(s, path + "2"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: " + path + "2: " + c.why + ", kept as " + path + "2.bad; defaults used\n");
  }
  // Exactly 1 MB is still read.
  TempDir d;
  // The first line takes 11 bytes, so 1048576 - 11 marks bring the file to the limit exactly. The
  // marks are read in pieces of at most 255, each of which starts with # and so stays a comment.
  write_text(d / "settings.ini", "volume = 5\n" + std::string((1 << 20) - 11, '#'));
  ui::Settings s;
  EXPECT_TRUE(ui::read_settings(s, d / "settings.ini"));
  EXPECT_EQ(s.volume, 5);
}

TEST(UiSettings, LongLineReadsItsRestAsAFurtherLine) {
  TempDir d;
  // 255 characters go into one read; the rest of the line is parsed as a line of its own.
  std::string line = "link_address = " + std::string(240, 'b') + "volume = 5\n";
  // The key, the = and its spaces are 15 characters, and 240 more make 255, so the cut falls just
  // before volume = 5. With one b fewer, the first read would take the v, and olume = 5 would be
  // an unknown key.
  ui::Settings s = read_from(d, line);
  EXPECT_EQ(s.volume, 5);
  EXPECT_EQ(s.link_address, std::string(63, 'b'));
}

// Fields get values the reader accepts unchanged, since one it would clamp could not come back
// equal. Two bindings test spellings that are easy to lose: the emptied key of control 3 is
// written as none, and the part after @ in control 16 has to survive.
TEST(UiSettings, RoundTripAndNormalForm) {
  TempDir d;
  ui::Settings s;
  s.fullscreen = false;
  s.msaa = 8;
  s.render_height = 720;
  s.volume = 55;
  s.link_address = "192.168.1.5";
  s.bindings[3].key = "";
  s.bindings[16].pad = "jaxis2~-@Wheel";
  s.game = "scudplus";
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
  EXPECT_NE(text.find("\nkey_brake = none\n"), std::string::npos);
  EXPECT_NE(text.find("\nlaps_beginner = 12\n"), std::string::npos);
  EXPECT_NE(text.find("\nscud_coin_setting = 27\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(d / "settings.ini.tmp"));

  // Blocks not given stay out; an empty address ends its line in "= ".
  ui::Settings plain;
  ASSERT_TRUE(ui::write_settings(plain, d / "plain.ini"));
  std::string p = read_text(d / "plain.ini");
  EXPECT_EQ(p.find("laps_beginner"), std::string::npos);
  EXPECT_EQ(p.find("scud_country"), std::string::npos);
  EXPECT_NE(p.find("\nlink_address = \n"), std::string::npos);
  ui::Settings back2;
  ASSERT_TRUE(ui::read_settings(back2, d / "plain.ini"));
  EXPECT_TRUE(back2 == plain);
  EXPECT_FALSE(back2.daytona.given);
}

// The whole written text, key by key: the defaults, then a record in which every field holds a
// value of its own and both arcade blocks are given.
TEST(UiSettings, WrittenTextIsPinned) {
  TempDir d;
  ui::Settings every;
  // Values must be in range and in normal form, because the record has to come back equal. The
  // flags here are the opposite of their defaults, so a key that the writer or reader misses
  // cannot pass by chance, and the three volumes differ (11, 12, 13), so swapped keys show. A new
  // setting needs a value here and a line in both texts below.
  every.fullscreen = false, every.widescreen = false, every.show_fps = true, every.lighting = 0;
  every.texture_filter = 2, every.msaa = 8, every.render_height = 720, every.smooth = false;
  every.baked_light = false, every.bloom = false, every.flame_light = false, every.car_shadow = true;
  every.beginner = 1, every.scud_courses = true, every.scud_start = true, every.volume = 11;
  every.music_volume = 12, every.sfx_volume = 13, every.max_aspect = 1, every.menu_colours = 0;
  every.menu_music = 17, every.scud_menu_music = 8, every.dead_zone = 21, every.wheel_dead_zone = 22;
  every.wheel_range = 23, every.force_strength = 26, every.pad_rumble = false, every.force_reverse = true;
  every.steer_speed = 7, every.link_port = 2000, every.link_address = "10.1.2.3", every.game = "scudplus";
  for (int i = 0; i < ui::kControlCount; ++i) {
    const std::string n = std::to_string(i);
    // Multiples of 3 lose the key and multiples of 4 the pad, which gives each mix: 0 and 12 have
    // neither, 3 only a pad, 4 only a key, 1 both. The number in a name shows which control it
    // belongs to.
    if (i % 3) every.bindings[i].key = "K" + n;
    else every.bindings[i].key.clear();
    if (i % 4) every.bindings[i].pad = "jbutton" + n;
    else every.bindings[i].pad.clear();
  }
  ui::DaytonaSettings& dy = every.daytona;
  dy.given = true, dy.difficulty = 3, dy.attract_sound = false, dy.game_mode = 5, dy.vocal = 0, dy.country = 4;
  dy.laps_beginner = 9, dy.laps_advanced = 5, dy.laps_expert = 6, dy.coin_setting = 20;
  ui::ScudSettings& sc = every.scud;
  sc.given = true, sc.difficulty = 2, sc.attract_sound = false, sc.game_mode = 2, sc.laps_beginner_day = 5;
  // Five different lap counts, 5 to 9. The file lists them in another order than they are set here
  // (super beginner 9, day 5, night 7, medium 6, expert 8), so a value under the wrong key shows.
  sc.laps_medium = 6, sc.laps_beginner_night = 7, sc.laps_expert = 8, sc.laps_super_beginner = 9;
  sc.country = 1, sc.coin_setting = 27;

  // The raw strings are compared character by character, with their explanations, line order and
  // the blank after link_address =, so an editor that strips trailing blanks would break the first
  // case. Each starts right after the opening bracket, as a line break there would become part of
  // the text. The defaults text has no arcade blocks; in the other they stand between link_address
  // and the controls.
  const struct {
    const char* name;
    ui::Settings record;
    const char* text;
  } cases[] = {
      {"defaults", ui::Settings(), R"(# Ostrel settings
# the game played (its saves in a folder of that name): dayto2pe, scudplus
game = dayto2pe
# BEGINNER's scenery: 0 outdoor, 1 the dome (Battle on the Edge's)
beginner = 0
# with game = dayto2pe: 1 = the main menu's Game "Daytona USA 2 + Scud" (Scud Race's courses on our select; needs scudplus)
scud_courses = 0
# Scud's courses' start: 0 each its own (MEDIUM and EXPERT standing), 1 all rolling
scud_start = 0
fullscreen = 1
widescreen = 1
show_fps = 0
smooth = 1
# 0 the arcade's lighting, 1 enhanced (per pixel, specular highlights)
lighting = 1
# 0 the arcade's texture filter, 1 smooth (less shimmer far away), 2 sharp (smooth, close textures upscaled)
texture_filter = 1
# anti-aliasing samples: 1 off, 2, 4, 8
msaa = 4
# the picture drawn this many lines high, scaled up to the screen: 0 the screen's own, 540, 720, 1080
render_height = 0
volume = 80
# the player's car: 1 a shadow under it as the AI cars have, 0 none (the arcade's)
car_shadow = 0
# Scud Race's courses: 1 the cars darken in tunnels and under bridges (light baked with the course), 0 the arcade's light everywhere
baked_light = 1
# Scud Race's courses: 1 the torches light the cars and walls near them, 0 the arcade's light
flame_light = 1
# 1 a glow round the brightest things (lamps, flames, tail lights, the sun's glints), 0 none (the arcade's)
bloom = 1
# widescreen at most: 0 the whole screen, 1 16:9, 2 21:9 (bars beyond)
max_aspect = 0
# the menu's colour: 0 yellow, 1 blue, 2 red
menu_colours = 2
music_volume = 100
sfx_volume = 80
# the music board's tune behind the menus (0 none, 1-18 its tunes)
menu_music = 18
# Scud Race Plus's menu tune (0 none, 1-9 its music board's)
scud_menu_music = 1
# gamepad sticks: percent ignored around the middle
dead_zone = 15
# wheels and other joysticks: percent ignored around the middle
wheel_dead_zone = 0
# wheels: full lock at this percent of the wheel's turn each way (20..100; a 900-degree wheel at 30: 135 degrees)
wheel_range = 100
# force feedback from the drive board: percent (0 off, 25..100), pads' rumble (0 / 1), a wheel's pushes reversed (0 / 1)
force_strength = 70
pad_rumble = 1
force_reverse = 0
# keyboard steering: full lock in 1/N seconds (1..10)
steer_speed = 3
# linked play: the TCP port (the host's beacon on the next one, UDP) and the address last joined
link_port = 9178
link_address = 
# controls: key_ = an SDL key name; pad_ = a gamepad input (a b x y back start
# leftshoulder rightshoulder dpup.. lefttrigger righttrigger leftx- leftx+ lefty- ..)
# or, for a wheel or other joystick, jbuttonN, jhatNup/down/left/right, jaxisN- or
# jaxisN+ (half an axis, from the middle) or jaxisN~+ / jaxisN~- (a whole axis:
# pedals; ~- when the pedal rests at the top). ./ostrel --controllers lists them.
# none = not bound
key_steer_left = Left
pad_steer_left = leftx-
key_steer_right = Right
pad_steer_right = leftx+
key_accel = Up
pad_accel = righttrigger
key_brake = Down
pad_brake = lefttrigger
key_shift_up = A
pad_shift_up = rightshoulder
key_shift_down = Z
pad_shift_down = leftshoulder
key_gear1 = none
pad_gear1 = none
key_gear2 = none
pad_gear2 = none
key_gear3 = none
pad_gear3 = none
key_gear4 = none
pad_gear4 = none
key_view = V
pad_view = y
key_view1 = F5
pad_view1 = none
key_view2 = F6
pad_view2 = none
key_view3 = F7
pad_view3 = none
key_view4 = F8
pad_view4 = none
key_start = 1
pad_start = none
key_special = none
pad_special = x
key_coin = 5
pad_coin = back
key_test = F2
pad_test = none
key_service = F3
pad_service = none
)"},
      {"every field", every, R"(# Ostrel settings
# the game played (its saves in a folder of that name): dayto2pe, scudplus
game = scudplus
# BEGINNER's scenery: 0 outdoor, 1 the dome (Battle on the Edge's)
beginner = 1
# with game = dayto2pe: 1 = the main menu's Game "Daytona USA 2 + Scud" (Scud Race's courses on our select; needs scudplus)
scud_courses = 1
# Scud's courses' start: 0 each its own (MEDIUM and EXPERT standing), 1 all rolling
scud_start = 1
fullscreen = 0
widescreen = 0
show_fps = 1
smooth = 0
# 0 the arcade's lighting, 1 enhanced (per pixel, specular highlights)
lighting = 0
# 0 the arcade's texture filter, 1 smooth (less shimmer far away), 2 sharp (smooth, close textures upscaled)
texture_filter = 2
# anti-aliasing samples: 1 off, 2, 4, 8
msaa = 8
# the picture drawn this many lines high, scaled up to the screen: 0 the screen's own, 540, 720, 1080
render_height = 720
volume = 11
# the player's car: 1 a shadow under it as the AI cars have, 0 none (the arcade's)
car_shadow = 1
# Scud Race's courses: 1 the cars darken in tunnels and under bridges (light baked with the course), 0 the arcade's light everywhere
baked_light = 0
# Scud Race's courses: 1 the torches light the cars and walls near them, 0 the arcade's light
flame_light = 0
# 1 a glow round the brightest things (lamps, flames, tail lights, the sun's glints), 0 none (the arcade's)
bloom = 0
# widescreen at most: 0 the whole screen, 1 16:9, 2 21:9 (bars beyond)
max_aspect = 1
# the menu's colour: 0 yellow, 1 blue, 2 red
menu_colours = 0
music_volume = 12
sfx_volume = 13
# the music board's tune behind the menus (0 none, 1-18 its tunes)
menu_music = 17
# Scud Race Plus's menu tune (0 none, 1-9 its music board's)
scud_menu_music = 8
# gamepad sticks: percent ignored around the middle
dead_zone = 21
# wheels and other joysticks: percent ignored around the middle
wheel_dead_zone = 22
# wheels: full lock at this percent of the wheel's turn each way (20..100; a 900-degree wheel at 30: 135 degrees)
wheel_range = 23
# force feedback from the drive board: percent (0 off, 25..100), pads' rumble (0 / 1), a wheel's pushes reversed (0 / 1)
force_strength = 26
pad_rumble = 0
force_reverse = 1
# keyboard steering: full lock in 1/N seconds (1..10)
steer_speed = 7
# linked play: the TCP port (the host's beacon on the next one, UDP) and the address last joined
link_port = 2000
link_address = 10.1.2.3
# the arcade's own settings (written into its EEPROM when the board starts)
# difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix, 2..6 100..500 miles;
# vocal 1 the announcer speaks, 0 the announcer is silent; coin_setting 1..26 (the TEST menu's #), 27 free play;
# country 0 international, 1 Japan, 2 USA, 3 export, 4 Australia
difficulty = 3
game_mode = 5
laps_beginner = 9
laps_advanced = 5
laps_expert = 6
vocal = 0
attract_sound = 0
coin_setting = 20
country = 4
# Scud Race Plus's own settings (into its EEPROM when the board starts): country 0 Japan,
# 1 USA, 2 export; difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix,
# 2 endurance; laps (outside Japan, normal mode) each from the game's default to 9;
# coin_setting 1..26 (the TEST menu's #), 27 free play
scud_country = 1
scud_difficulty = 2
scud_game_mode = 2
scud_laps_super_beginner = 9
scud_laps_beginner_day = 5
scud_laps_beginner_night = 7
scud_laps_medium = 6
scud_laps_expert = 8
scud_attract_sound = 0
scud_coin_setting = 27
# controls: key_ = an SDL key name; pad_ = a gamepad input (a b x y back start
# leftshoulder rightshoulder dpup.. lefttrigger righttrigger leftx- leftx+ lefty- ..)
# or, for a wheel or other joystick, jbuttonN, jhatNup/down/left/right, jaxisN- or
# jaxisN+ (half an axis, from the middle) or jaxisN~+ / jaxisN~- (a whole axis:
# pedals; ~- when the pedal rests at the top). ./ostrel --controllers lists them.
# none = not bound
key_steer_left = none
pad_steer_left = none
key_steer_right = K1
pad_steer_right = jbutton1
key_accel = K2
pad_accel = jbutton2
key_brake = none
pad_brake = jbutton3
key_shift_up = K4
pad_shift_up = none
key_shift_down = K5
pad_shift_down = jbutton5
key_gear1 = none
pad_gear1 = jbutton6
key_gear2 = K7
pad_gear2 = jbutton7
key_gear3 = K8
pad_gear3 = none
key_gear4 = none
pad_gear4 = jbutton9
key_view = K10
pad_view = jbutton10
key_view1 = K11
pad_view1 = jbutton11
key_view2 = none
pad_view2 = none
key_view3 = K13
pad_view3 = jbutton13
key_view4 = K14
pad_view4 = jbutton14
key_start = none
pad_start = jbutton15
key_special = K16
pad_special = none
key_coin = K17
pad_coin = jbutton17
key_test = none
pad_test = jbutton18
key_service = K19
pad_service = jbutton19
)"},
  };
  // Both cases write to the same name, so the second also replaces an existing file. Text and
  // round trip are both needed: a mistake made alike in writer and reader would still come back
  // equal.
  for (const auto& c : cases) {
    ASSERT_TRUE(ui::write_settings(c.record, d / "settings.ini")) << c.name;
    EXPECT_EQ(read_text(d / "settings.ini"), c.text) << c.name;
    ui::Settings back;
    ASSERT_TRUE(ui::read_settings(back, d / "settings.ini")) << c.name;
    EXPECT_TRUE(back == c.record) << c.name;
  }
}

TEST(UiSettings, HandEditedFileComesBackInNormalForm) {
  TempDir d;
  // Unknown lines are skipped without failing the read. The writer works from the record alone, so
  // junk line and not_a_key cannot return, while msaa=3 comes back as 2 and volume 200 as 100, now
  // with one space on each side of the =.
  ui::Settings s = read_from(d, "junk line\nmsaa=3\n  volume = 200\nnot_a_key = 1\n");
  ASSERT_TRUE(ui::write_settings(s, d / "settings.ini"));
  std::string text = read_text(d / "settings.ini");
  EXPECT_EQ(text.find("junk"), std::string::npos);
  EXPECT_EQ(text.find("not_a_key"), std::string::npos);
  EXPECT_NE(text.find("\nmsaa = 2\n"), std::string::npos);
  // The leading newline matters: music_volume is 100 by default, and its line would satisfy a
  // search for volume = 100.
  EXPECT_NE(text.find("\nvolume = 100\n"), std::string::npos);
}

// The new text goes to path.tmp first and takes the real name only when that worked. Each half of
// the test breaks the .tmp step in its own way, and the old text must still be there.
TEST(UiSettings, FailedWriteKeepsTheOldFile) {
  TempDir d;
  const std::string path = d / "settings.ini";
  write_text(path, "volume = 7\n");
  // The temporary file cannot be made: a folder stands in its place.
  std::filesystem::create_directory(path + ".tmp");
  ui::Settings s;
  std::string error;
  EXPECT_FALSE(ui::write_settings(s, path, &error));
  EXPECT_NE(error.find("settings: "), std::string::npos);
  EXPECT_EQ(read_text(path), "volume = 7\n");
  std::filesystem::remove(path + ".tmp");

  // A full disk: the write fails and the old file stays as it was.
  if (std::filesystem::exists("/dev/full")) {
    // Opening the link works, but writing to /dev/full fails for lack of space, which with
    // buffered output may appear only on flush or close. Renaming the link over path after a
    // missed error would leave settings.ini pointing at the device, and the read below would not
    // find volume = 7.
    std::filesystem::create_symlink("/dev/full", path + ".tmp");
    EXPECT_FALSE(ui::write_settings(s, path, &error));
    EXPECT_EQ(read_text(path), "volume = 7\n");
  }
}

TEST(UiSettings, ControlTableAndLabels) {
  // Valid numbers are 0 to 19; one step past either end gives an empty string rather than a read
  // outside the table.
  EXPECT_EQ(ui::control_label(0), "Steer left");
  EXPECT_EQ(ui::control_label(19), "Service");
  EXPECT_EQ(ui::control_label(20), "");
  EXPECT_EQ(ui::control_label(-1), "");
  EXPECT_EQ(ui::control_key(2), "accel");
  EXPECT_EQ(ui::control_key(-3), "");
  ui::Binding b[ui::kControlCount];
  // Fills the caller's array, which must have room for kControlCount entries. In memory an unbound
  // control is an empty string, as for b[6]; the word none belongs to the file.
  ui::reset_controls(b);
  EXPECT_EQ(b[0].key, "Left");
  EXPECT_EQ(b[0].pad, "leftx-");
  EXPECT_EQ(b[6].key, "");
  EXPECT_EQ(b[16].pad, "x");
  EXPECT_EQ(b[17].pad, "back");

  // Binding names and the text shown for them. An axis with ~ is shown as a pedal without its
  // sign, so jaxis3~+ is Axis 3 pedal, but jaxis3+ keeps the +. The device name after @ is left
  // out, an empty name becomes a dash, and an unknown one comes back as it is, so a mistyped
  // binding can still be seen.
  const std::pair<const char*, const char*> pads[] = {
      {"jhat0left", "Hat left"},    {"jbutton12", "Button 12"},   {"leftx+", "L stick \u2192"},
      {"jaxis3~+", "Axis 3 pedal"}, {"jaxis3+", "Axis 3 +"},      {"jaxis0-", "Axis 0 -"},
      {"jaxis2~-", "Axis 2 pedal"}, {"righttrigger@Pad 2", "RT"}, {"", "\u2014"},
      {"dpup", "D-pad \u2191"},     {"whatever", "whatever"},
  };
  for (auto& [in, out] : pads) EXPECT_EQ(ui::binding_text(in), out) << in;
  EXPECT_EQ(ui::key_label("Up"), "\u2191");
  EXPECT_EQ(ui::key_label(""), "\u2014");
  // Names are matched with their capitals: up is not the Up key, so it gets no arrow and is shown
  // as typed.
  EXPECT_EQ(ui::key_label("up"), "up");
  for (const char* k : {"Escape", "F9", "F10", "F11", "F12"}) EXPECT_TRUE(ui::is_reserved_key(k)) << k;
  EXPECT_FALSE(ui::is_reserved_key("F8"));
  EXPECT_TRUE(ui::is_start_name("start"));
  EXPECT_FALSE(ui::is_start_name("Start"));
}
