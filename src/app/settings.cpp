// settings.ini: read with fixed limits and clamped key by key, written whole through a
// temporary file so that a crash or a full disk never loses the old file.
#include "app/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/rom_file.h"
#include "plat/system.h"

namespace ui {

namespace {

// One control: the text shown for it, its name in settings.ini, and its default key and pad input.
// An empty default means not bound.
struct ControlRow {
  const char* label;
  // Follows "key_" and "pad_" in the file, so renaming one makes bindings already saved under the
  // old name go unread.
  const char* suffix;
  const char* key;
  const char* pad;
};

// The row number is the control's index in Settings::bindings, so the order must agree with
// whatever uses those indices. A missing row would hold null pointers, which the string compares
// in apply_line cannot take.
const ControlRow kControls[kControlCount] = {
    {"Steer left", "steer_left", "Left", "leftx-"},
    {"Steer right", "steer_right", "Right", "leftx+"},
    {"Accelerate", "accel", "Up", "righttrigger"},
    {"Brake", "brake", "Down", "lefttrigger"},
    {"Shift up", "shift_up", "A", "rightshoulder"},
    {"Shift down", "shift_down", "Z", "leftshoulder"},
    {"Gear 1", "gear1", "", ""},
    {"Gear 2", "gear2", "", ""},
    {"Gear 3", "gear3", "", ""},
    {"Gear 4", "gear4", "", ""},
    {"Change view", "view", "V", "y"},
    {"View 1 (bumper)", "view1", "F5", ""},
    {"View 2 (bonnet)", "view2", "F6", ""},
    {"View 3 (behind)", "view3", "F7", ""},
    {"View 4 (far behind)", "view4", "F8", ""},
    {"Start", "start", "1", ""},
    {"Special (SB's special cars)", "special", "", "x"},
    {"Insert a coin", "coin", "5", "back"},
    {"Test (the arcade's menu)", "test", "F2", ""},
    {"Service", "service", "F3", ""},
};

// Pairs of input name and shown text, matched exactly by binding_text. Half axes carry their sign
// in the name; joystick names such as jbutton3 are not listed but taken apart there.
const char* const kPadLabels[][2] = {
    {"a", "A"}, {"b", "B"}, {"x", "X"}, {"y", "Y"}, {"back", "Back"}, {"guide", "Guide"},
    {"start", "Start"}, {"leftstick", "L3"}, {"rightstick", "R3"}, {"leftshoulder", "LB"},
    {"rightshoulder", "RB"}, {"dpup", "D-pad \u2191"}, {"dpdown", "D-pad \u2193"},
    {"dpleft", "D-pad \u2190"}, {"dpright", "D-pad \u2192"}, {"misc1", "Misc"},
    {"touchpad", "Touchpad"}, {"paddle1", "Paddle 1"}, {"paddle2", "Paddle 2"},
    {"paddle3", "Paddle 3"}, {"paddle4", "Paddle 4"}, {"lefttrigger", "LT"},
    {"righttrigger", "RT"}, {"leftx-", "L stick \u2190"}, {"leftx+", "L stick \u2192"},
    {"lefty-", "L stick \u2191"}, {"lefty+", "L stick \u2193"}, {"rightx-", "R stick \u2190"},
    {"rightx+", "R stick \u2192"}, {"righty-", "R stick \u2191"}, {"righty+", "R stick \u2193"},
};

// The number is kept 64-bit and clamped before it is narrowed: strtol's long is 64-bit here,
// so narrowing first would turn 4294967296 into 0.
int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : int32_t(v); }

// The reverse of write_settings, which writes "none" for an empty binding.
std::string unbound(const std::string& v) { return v == "none" ? std::string() : v; }

// rest is the key without its "scud_". Returns true when the key is one of these, with the value
// clamped into the row's range: laps_expert = 12 is stored as 9, laps_beginner_night = 1 as 4.
bool apply_scud(ScudSettings& s, const char* rest, int64_t v) {
  struct Field {
    const char* name;
    // A pointer to member, so that one loop can serve all the number fields.
    int32_t ScudSettings::*field;
    int32_t lo, hi;
  };
  static const Field kFields[] = {
      {"country", &ScudSettings::country, 0, 2},
      {"difficulty", &ScudSettings::difficulty, 0, 3},
      {"game_mode", &ScudSettings::game_mode, 0, 2},
      {"laps_super_beginner", &ScudSettings::laps_super_beginner, 6, 9},
      {"laps_beginner_day", &ScudSettings::laps_beginner_day, 4, 9},
      {"laps_beginner_night", &ScudSettings::laps_beginner_night, 4, 9},
      {"laps_medium", &ScudSettings::laps_medium, 3, 9},
      {"laps_expert", &ScudSettings::laps_expert, 3, 9},
      {"coin_setting", &ScudSettings::coin_setting, 1, 27},
  };
  for (const Field& f : kFields)
    if (std::strcmp(rest, f.name) == 0) {
      s.*f.field = clamp(v, f.lo, f.hi);
      // Marks the whole group as given; write_settings leaves the group out of the file until
      // then.
      s.given = true;
      return true;
    }
  if (std::strcmp(rest, "attract_sound") == 0) {
    s.attract_sound = v != 0;
    s.given = true;
    return true;
  }
  return false;
}

// The same scheme for keys without a prefix: laps_beginner = 20 becomes 16. apply_line tries it
// last and ignores the result, so an unknown key is dropped without a message.
bool apply_daytona(DaytonaSettings& s, const char* key, int64_t v) {
  struct Field {
    const char* name;
    int32_t DaytonaSettings::*field;
    int32_t lo, hi;
  };
  static const Field kFields[] = {
      {"difficulty", &DaytonaSettings::difficulty, 0, 3},
      {"game_mode", &DaytonaSettings::game_mode, 0, 6},
      {"laps_beginner", &DaytonaSettings::laps_beginner, 8, 16},
      {"laps_advanced", &DaytonaSettings::laps_advanced, 4, 12},
      {"laps_expert", &DaytonaSettings::laps_expert, 2, 8},
      {"country", &DaytonaSettings::country, 0, 4},
      {"coin_setting", &DaytonaSettings::coin_setting, 1, 27},
  };
  for (const Field& f : kFields)
    if (std::strcmp(key, f.name) == 0) {
      s.*f.field = clamp(v, f.lo, f.hi);
      s.given = true;
      return true;
    }
  // A switch rather than a range: any number but 0 turns it on.
  if (std::strcmp(key, "vocal") == 0) {
    s.vocal = v != 0;
    s.given = true;
    return true;
  }
  if (std::strcmp(key, "attract_sound") == 0) {
    s.attract_sound = v != 0;
    s.given = true;
    return true;
  }
  return false;
}

// Puts one line into s. The controls are tried first, then switches, ranges, the keys with rules
// of their own, and the two games' groups; the first match ends the search. text serves the names
// and v the numbers. When a key appears twice in the file, the later line wins.
void apply_line(Settings& s, const char* key, const std::string& text, int64_t v) {
  for (int i = 0; i < kControlCount; ++i) {
    const char* suffix = kControls[i].suffix;
    if (std::strncmp(key, "key_", 4) == 0 && std::strcmp(key + 4, suffix) == 0) {
      // A reserved key leaves the binding as it was, but the line still counts as handled.
      if (!is_reserved_key(text)) s.bindings[i].key = unbound(text);
      return;
    }
    if (std::strncmp(key, "pad_", 4) == 0 && std::strcmp(key + 4, suffix) == 0) {
      s.bindings[i].pad = unbound(text);
      return;
    }
  }
  struct Flag {
    const char* name;
    bool Settings::*field;
  };
  // A value that is not a number arrives as 0, so "yes" turns a switch off. scud_courses and
  // scud_start are caught here, before the "scud_" prefix is looked at.
  static const Flag kFlags[] = {
      {"fullscreen", &Settings::fullscreen}, {"widescreen", &Settings::widescreen},
      {"show_fps", &Settings::show_fps},     {"smooth", &Settings::smooth},
      {"car_shadow", &Settings::car_shadow}, {"baked_light", &Settings::baked_light},
      {"flame_light", &Settings::flame_light}, {"bloom", &Settings::bloom},
      {"scud_courses", &Settings::scud_courses}, {"scud_start", &Settings::scud_start},
      {"pad_rumble", &Settings::pad_rumble}, {"force_reverse", &Settings::force_reverse},
  };
  for (const Flag& f : kFlags)
    if (std::strcmp(key, f.name) == 0) {
      s.*f.field = v != 0;
      return;
    }
  struct Range {
    const char* name;
    int32_t Settings::*field;
    int32_t lo, hi;
  };
  // Both ends are allowed values. link_port stops at 65534 because the host's beacon uses the port
  // after it, and 65535 is the highest there is.
  static const Range kRanges[] = {
      {"lighting", &Settings::lighting, 0, 1},          {"texture_filter", &Settings::texture_filter, 0, 2},
      {"volume", &Settings::volume, 0, 100},            {"music_volume", &Settings::music_volume, 0, 100},
      {"sfx_volume", &Settings::sfx_volume, 0, 100},    {"max_aspect", &Settings::max_aspect, 0, 2},
      {"menu_colours", &Settings::menu_colours, 0, 2},  {"menu_music", &Settings::menu_music, 0, 18},
      {"scud_menu_music", &Settings::scud_menu_music, 0, 9}, {"dead_zone", &Settings::dead_zone, 0, 90},
      {"wheel_dead_zone", &Settings::wheel_dead_zone, 0, 50}, {"wheel_range", &Settings::wheel_range, 20, 100},
      {"steer_speed", &Settings::steer_speed, 1, 10},   {"link_port", &Settings::link_port, 1024, 65534},
  };
  for (const Range& r : kRanges)
    if (std::strcmp(key, r.name) == 0) {
      // volume = 150 is stored as 100 and volume = -5 as 0.
      s.*r.field = clamp(v, r.lo, r.hi);
      return;
    }
  if (std::strcmp(key, "beginner") == 0) {
    s.beginner = v != 0;
  } else if (std::strcmp(key, "msaa") == 0) {
    // Rounded down to a sample count on offer: 6 gives 4, 3 gives 2, and 0 or less gives 1, which
    // is off.
    s.msaa = v > 7 ? 8 : v > 3 ? 4 : v >= 2 ? 2 : 1;
  } else if (std::strcmp(key, "render_height") == 0) {
    // Rounded up to the next height on offer: 600 gives 720, and anything over 720 gives 1080. 0
    // or less means the screen's own height.
    s.render_height = v <= 0 ? 0 : v <= 540 ? 540 : v <= 720 ? 720 : 1080;
  } else if (std::strcmp(key, "menu_colour") == 0) {
    // A second key for menu_colours that knows only blue for 1 and red for the rest.
    // write_settings does not write it.
    s.menu_colours = v == 1 ? 1 : 2;
  } else if (std::strcmp(key, "force_strength") == 0) {
    // Either off or at least 25: 10 becomes 25 and 150 becomes 100. The comparisons are made on
    // the 64-bit value, so the cast cannot lose anything.
    s.force_strength = v <= 0 ? 0 : v < 25 ? 25 : v > 100 ? 100 : int32_t(v);
  } else if (std::strcmp(key, "link_address") == 0) {
    // Cut to 63 characters.
    s.link_address = text.substr(0, 63);
  } else if (std::strcmp(key, "game") == 0) {
    // The id becomes a save-folder name: only the known sets are taken.
    std::string id = text.substr(0, 31);
    // Any other id leaves the game already in s.
    if (!id.empty() && known_game(id)) s.game = id;
  } else if (std::strncmp(key, "scud_", 5) == 0 && apply_scud(s.scud, key + 5, v)) {
  } else {
    // Also reached by a "scud_" key that apply_scud does not know; it matches nothing here either.
    apply_daytona(s.daytona, key, v);
  }
}

}  // namespace

// bindings must have room for kControlCount entries; each is overwritten, including those whose
// default is empty.
void reset_controls(Binding* bindings) {
  for (int i = 0; i < kControlCount; ++i) {
    bindings[i].key = kControls[i].key;
    bindings[i].pad = kControls[i].pad;
  }
}

// Compares the bindings one by one and then field by field. A setting added to the struct must be
// added here too, or two settings that differ only in it count as equal.
bool Settings::operator==(const Settings& o) const {
  for (int i = 0; i < kControlCount; ++i)
    if (bindings[i].key != o.bindings[i].key || bindings[i].pad != o.bindings[i].pad) return false;
  return fullscreen == o.fullscreen && widescreen == o.widescreen && show_fps == o.show_fps &&
         lighting == o.lighting && texture_filter == o.texture_filter && msaa == o.msaa &&
         render_height == o.render_height && smooth == o.smooth && baked_light == o.baked_light &&
         bloom == o.bloom && flame_light == o.flame_light && car_shadow == o.car_shadow &&
         beginner == o.beginner && scud_courses == o.scud_courses && scud_start == o.scud_start &&
         volume == o.volume && music_volume == o.music_volume && sfx_volume == o.sfx_volume &&
         max_aspect == o.max_aspect && menu_colours == o.menu_colours && menu_music == o.menu_music &&
         scud_menu_music == o.scud_menu_music && dead_zone == o.dead_zone &&
         wheel_dead_zone == o.wheel_dead_zone && wheel_range == o.wheel_range &&
         force_strength == o.force_strength && pad_rumble == o.pad_rumble &&
         force_reverse == o.force_reverse && steer_speed == o.steer_speed && link_port == o.link_port &&
         link_address == o.link_address && daytona == o.daytona && scud == o.scud && game == o.game;
}

// False for an id with no profile and for a profile that is not offered.
bool known_game(const std::string& id) {
  const m3::GameProfile* g = m3::find_game(id);
  return g && g->offered;
}

// Changes only what the file names, so s should hold the defaults beforehand. Returns false, with
// s untouched, when the file is missing or cannot be read; lines that make no sense are passed
// over and do not fail the read.
bool read_settings(Settings& s, const std::string& path, std::string* error) {
  std::string text;
  plat::RomFile::Failure failure;
  if (!plat::read_text_file(path, text, failure)) {
    // A missing file is normal on a first start, so error is left alone and nothing is printed.
    if (failure == plat::RomFile::kMissing) return false;
    // Kept aside whole: the settings written next must not replace what could not be read.
    std::string line = "settings: " + path + ": ";
    // The limit is in bytes; shifting by 20 gives megabytes.
    line += failure == plat::RomFile::kWrongSize ? "over " + std::to_string(plat::kTextLimit >> 20) + " MB"
                                                 : std::string(plat::failure_text(failure));
    const std::string bad = path + ".bad";
    // "kept as" is said only when the move worked; the defaults are used either way.
    line += plat::move_file(path, bad) ? ", kept as " + bad + "; defaults used" : "; defaults used";
    if (error) *error = line;
    else std::fprintf(stderr, "%s\n", line.c_str());
    return false;
  }
  // Lines as fgets gives them from a 256-byte buffer: a longer line goes on as a line of its own.
  size_t at = 0;
  while (at < text.size()) {
    char line[256];
    size_t n = 0;
    // At most 255 characters, leaving room for the closing zero. A line of 300 is taken as 255 and
    // then 45.
    while (n < sizeof line - 1 && at < text.size()) {
      line[n++] = text[at];
      if (text[at++] == '\n') break;
    }
    line[n] = 0;
    // Only a '#' in the first column makes a comment. The rest of an overlong comment would be
    // read as a setting, so the comments in write_settings must stay below 255 characters.
    if (line[0] == '#') continue;
    char key[64] = {};
    char value[128] = {};
    // The key runs up to a space or '=', the value to the end of the line. One match is enough:
    // "link_address = " with nothing after it leaves value empty, which is how an empty address is
    // read back. Blank lines match nothing and are skipped.
    if (std::sscanf(line, " %63[^= ] = %127[^\r\n]", key, value) < 1) continue;
    // Trailing blanks would spoil the exact compares of names; blanks inside, as in "Keypad
    // Enter", stay.
    size_t len = std::strlen(value);
    while (len > 0 && (value[len - 1] == ' ' || value[len - 1] == '\t')) value[--len] = 0;
    errno = 0;
    // Base 0 also takes 0x10 as 16, and 010 as octal 8. Text gives 0, and a number too large for
    // 64 bits gives the largest one, which the clamping then brings into range.
    int64_t v = std::strtoll(value, nullptr, 0);
    apply_line(s, key, value, v);
  }
  return true;
}

// Builds the whole text in memory, writes it to a temporary file and moves that over the old one
// as the last step. Any failure before the move returns false with the old file as it was. error
// may be null.
bool write_settings(const Settings& s, const std::string& path, std::string* error) {
  std::string out;
  char buf[512];
  auto line = [&](const char* text) {
    out += text;
    out += '\n';
  };
  // Takes a long long so that switches and numbers go through the same call; a bool is written as
  // 0 or 1.
  auto num = [&](const char* key, long long v) {
    std::snprintf(buf, sizeof buf, "%s = %lld", key, v);
    line(buf);
  };
  // Appends directly rather than through buf, so a long text is not cut.
  auto str = [&](const char* key, const std::string& v) {
    out += key;
    out += " = ";
    out += v;
    out += '\n';
  };
  line("# Ostrel settings");
  line("# the game played (its saves in a folder of that name): dayto2pe, scudplus");
  str("game", s.game);
  line("# BEGINNER's scenery: 0 outdoor, 1 the dome (Battle on the Edge's)");
  num("beginner", s.beginner);
  line("# with game = dayto2pe: 1 = the main menu's Game \"Daytona USA 2 + Scud\" (Scud Race's courses on our select; needs scudplus)");
  num("scud_courses", s.scud_courses);
  line("# Scud's courses' start: 0 each its own (MEDIUM and EXPERT standing), 1 all rolling");
  num("scud_start", s.scud_start);
  num("fullscreen", s.fullscreen);
  num("widescreen", s.widescreen);
  num("show_fps", s.show_fps);
  num("smooth", s.smooth);
  line("# 0 the arcade's lighting, 1 enhanced (per pixel, specular highlights)");
  num("lighting", s.lighting);
  line("# 0 the arcade's texture filter, 1 smooth (less shimmer far away), 2 sharp (smooth, close textures upscaled)");
  num("texture_filter", s.texture_filter);
  line("# anti-aliasing samples: 1 off, 2, 4, 8");
  num("msaa", s.msaa);
  line("# the picture drawn this many lines high, scaled up to the screen: 0 the screen's own, 540, 720, 1080");
  num("render_height", s.render_height);
  num("volume", s.volume);
  line("# the player's car: 1 a shadow under it as the AI cars have, 0 none (the arcade's)");
  num("car_shadow", s.car_shadow);
  line("# Scud Race's courses: 1 the cars darken in tunnels and under bridges (light baked with the course), 0 the arcade's light everywhere");
  num("baked_light", s.baked_light);
  line("# Scud Race's courses: 1 the torches light the cars and walls near them, 0 the arcade's light");
  num("flame_light", s.flame_light);
  line("# 1 a glow round the brightest things (lamps, flames, tail lights, the sun's glints), 0 none (the arcade's)");
  num("bloom", s.bloom);
  line("# widescreen at most: 0 the whole screen, 1 16:9, 2 21:9 (bars beyond)");
  num("max_aspect", s.max_aspect);
  line("# the menu's colour: 0 yellow, 1 blue, 2 red");
  num("menu_colours", s.menu_colours);
  num("music_volume", s.music_volume);
  num("sfx_volume", s.sfx_volume);
  line("# the music board's tune behind the menus (0 none, 1-18 its tunes)");
  num("menu_music", s.menu_music);
  line("# Scud Race Plus's menu tune (0 none, 1-9 its music board's)");
  num("scud_menu_music", s.scud_menu_music);
  line("# gamepad sticks: percent ignored around the middle");
  num("dead_zone", s.dead_zone);
  line("# wheels and other joysticks: percent ignored around the middle");
  num("wheel_dead_zone", s.wheel_dead_zone);
  line("# wheels: full lock at this percent of the wheel's turn each way (20..100; a 900-degree wheel at 30: 135 degrees)");
  num("wheel_range", s.wheel_range);
  line("# force feedback from the drive board: percent (0 off, 25..100), pads' rumble (0 / 1), a wheel's pushes reversed (0 / 1)");
  num("force_strength", s.force_strength);
  num("pad_rumble", s.pad_rumble);
  num("force_reverse", s.force_reverse);
  line("# keyboard steering: full lock in 1/N seconds (1..10)");
  num("steer_speed", s.steer_speed);
  line("# linked play: the TCP port (the host's beacon on the next one, UDP) and the address last joined");
  num("link_port", s.link_port);
  str("link_address", s.link_address);
  // Left out until one of the group's values has been given. From then on all of them are written,
  // those never named in the file with the values they hold.
  if (s.daytona.given) {
    const DaytonaSettings& d = s.daytona;
    line("# the arcade's own settings (written into its EEPROM when the board starts)");
    line("# difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix, 2..6 100..500 miles;");
    line("# vocal 1 the announcer speaks, 0 the announcer is silent; coin_setting 1..26 (the TEST menu's #), 27 free play;");
    line("# country 0 international, 1 Japan, 2 USA, 3 export, 4 Australia");
    num("difficulty", d.difficulty);
    num("game_mode", d.game_mode);
    num("laps_beginner", d.laps_beginner);
    num("laps_advanced", d.laps_advanced);
    num("laps_expert", d.laps_expert);
    num("vocal", d.vocal);
    num("attract_sound", d.attract_sound);
    num("coin_setting", d.coin_setting);
    num("country", d.country);
  }
  // Decided apart from the Daytona group, so a file can hold either, both or neither.
  if (s.scud.given) {
    const ScudSettings& c = s.scud;
    line("# Scud Race Plus's own settings (into its EEPROM when the board starts): country 0 Japan,");
    line("# 1 USA, 2 export; difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix,");
    line("# 2 endurance; laps (outside Japan, normal mode) each from the game's default to 9;");
    line("# coin_setting 1..26 (the TEST menu's #), 27 free play");
    // The prefix is needed: country, difficulty, game_mode, attract_sound and coin_setting exist
    // in both groups, and without it they would be read into the other game's settings.
    num("scud_country", c.country);
    num("scud_difficulty", c.difficulty);
    num("scud_game_mode", c.game_mode);
    num("scud_laps_super_beginner", c.laps_super_beginner);
    num("scud_laps_beginner_day", c.laps_beginner_day);
    num("scud_laps_beginner_night", c.laps_beginner_night);
    num("scud_laps_medium", c.laps_medium);
    num("scud_laps_expert", c.laps_expert);
    num("scud_attract_sound", c.attract_sound);
    num("scud_coin_setting", c.coin_setting);
  }
  line("# controls: key_ = an SDL key name; pad_ = a gamepad input (a b x y back start");
  line("# leftshoulder rightshoulder dpup.. lefttrigger righttrigger leftx- leftx+ lefty- ..)");
  line("# or, for a wheel or other joystick, jbuttonN, jhatNup/down/left/right, jaxisN- or");
  line("# jaxisN+ (half an axis, from the middle) or jaxisN~+ / jaxisN~- (a whole axis:");
  line("# pedals; ~- when the pedal rests at the top). ./ostrel --controllers lists them.");
  line("# none = not bound");
  // Two lines for each control in table order, for instance key_gear1 = none and pad_gear1 = none.
  for (int i = 0; i < kControlCount; ++i) {
    std::string k = std::string("key_") + kControls[i].suffix;
    std::string p = std::string("pad_") + kControls[i].suffix;
    str(k.c_str(), s.bindings[i].key.empty() ? "none" : s.bindings[i].key);
    str(p.c_str(), s.bindings[i].pad.empty() ? "none" : s.bindings[i].pad);
  }

  // In the same folder as the target, so the last step only replaces a name there.
  std::string tmp = path + ".tmp";
  // "w" empties a temporary file left from an earlier run.
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    if (error) *error = "settings: " + tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Saved at once, because the calls that follow may change errno.
  int err = ok ? 0 : errno;
  // The output is buffered, so a full disk may show only at the flush or the close. The first
  // error is the one kept, and the file is closed in every case.
  if (std::fflush(f) != 0 && ok) ok = false, err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    // A failure that set no errno still gets a message.
    if (error) *error = "settings: " + tmp + ": " + (err ? std::strerror(err) : "write failed");
    std::remove(tmp.c_str());
    return false;
  }
  // Until this point the old settings have not been touched.
  if (!plat::move_file(tmp, path)) {
    if (error) *error = "settings: " + path + ": could not be replaced";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::string control_label(int i) {
  // The unsigned compare covers both ends: -1 becomes a very large number and gives "" just as
  // kControlCount does.
  return unsigned(i) < unsigned(kControlCount) ? kControls[i].label : "";
}

// The control's name in the file without "key_" or "pad_", with the same bounds check as
// control_label.
std::string control_key(int i) {
  return unsigned(i) < unsigned(kControlCount) ? kControls[i].suffix : "";
}

// For display only: the arrow keys become arrows and an empty binding a dash. The stored name
// stays the SDL one.
std::string key_label(const std::string& name) {
  if (name.empty()) return "\u2014";
  if (name == "Left") return "\u2190";
  if (name == "Right") return "\u2192";
  if (name == "Up") return "\u2191";
  if (name == "Down") return "\u2193";
  return name;
}

// Turns a stored pad or joystick input into text for the menu. The table is searched first, then
// the joystick forms: "jbutton3" gives "Button 3", "jhat0up" gives "Hat up" and "jaxis1-" gives
// "Axis 1 -".
std::string binding_text(const std::string& full) {
  if (full.empty()) return "\u2014";
  // Anything from an '@' on is not shown. Without one, find gives npos and the whole name is kept.
  std::string name = full.substr(0, full.find('@'));
  for (const auto& row : kPadLabels)
    if (name == row[0]) return row[1];
  int n = 0;
  // Room for the 15 characters that %15s may store and the closing zero.
  char word[16] = {};
  if (std::sscanf(name.c_str(), "jbutton%d", &n) == 1) return "Button " + std::to_string(n);
  if (std::sscanf(name.c_str(), "jhat%d%15s", &n, word) == 2) return std::string("Hat ") + word;
  if (std::sscanf(name.c_str(), "jaxis%d%15s", &n, word) == 2) {
    // The '~' is tested first because "~-" also contains a '-': "jaxis2~-" is "Axis 2 pedal", not
    // "Axis 2 -".
    const char* tail = word[0] == '~' ? " pedal" : std::strchr(word, '-') ? " -" : " +";
    return "Axis " + std::to_string(n) + tail;
  }
  // An unknown form is shown as it is stored.
  return name;
}

bool is_start_name(const std::string& name) { return name == "start"; }

// Keys that apply_line does not accept as a binding from the file. The compare is exact, including
// upper and lower case.
bool is_reserved_key(const std::string& name) {
  return name == "Escape" || name == "F9" || name == "F11" || name == "F12";
}

}  // namespace ui
