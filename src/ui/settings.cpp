// settings.ini: read with fixed limits and clamped key by key, written whole through a
// temporary file so that a crash or a full disk never loses the old file.
#include "ui/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "plat/atomic_file.h"
#include "plat/rom_file.h"
#include "plat/system.h"

namespace ui {

namespace {

// One row per control. suffix follows "key_" or "pad_" in settings.ini; key and pad are the
// default bindings, with an empty string for not bound.
struct ControlRow {
  const char* label;
  const char* suffix;
  const char* key;
  const char* pad;
};

// Row i describes Settings::bindings[i], so the order here is the index other code uses, while the
// file goes by suffix and does not depend on it. There must be kControlCount rows: a missing one
// would leave null pointers that apply_line passes to strcmp.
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

// Binding names and the text shown for them, searched by binding_text. The whole name must match;
// the y axes count downwards, so lefty- is the stick pushed up.
const char* const kPadLabels[][2] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"guide", "Guide"},
    {"start", "Start"},
    {"leftstick", "L3"},
    {"rightstick", "R3"},
    {"leftshoulder", "LB"},
    {"rightshoulder", "RB"},
    {"dpup", "D-pad \u2191"},
    {"dpdown", "D-pad \u2193"},
    {"dpleft", "D-pad \u2190"},
    {"dpright", "D-pad \u2192"},
    {"misc1", "Misc"},
    {"touchpad", "Touchpad"},
    {"paddle1", "Paddle 1"},
    {"paddle2", "Paddle 2"},
    {"paddle3", "Paddle 3"},
    {"paddle4", "Paddle 4"},
    {"lefttrigger", "LT"},
    {"righttrigger", "RT"},
    {"leftx-", "L stick \u2190"},
    {"leftx+", "L stick \u2192"},
    {"lefty-", "L stick \u2191"},
    {"lefty+", "L stick \u2193"},
    {"rightx-", "R stick \u2190"},
    {"rightx+", "R stick \u2192"},
    {"righty-", "R stick \u2191"},
    {"righty+", "R stick \u2193"},
};

// The number is kept 64-bit and clamped before it is narrowed: strtol's long is 64-bit here,
// so narrowing first would turn 4294967296 into 0.
int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : int32_t(v); }

// Undoes what write_settings does: an empty binding is stored as the word "none" and becomes empty
// again here.
std::string unbound(const std::string& v) { return v == "none" ? std::string() : v; }

// Any value but 0, negative ones included, becomes 1.
int32_t keep_bit(int64_t v) { return v != 0; }
// Rounds down to a listed sample count: 3 gives 2, 6 gives 4, 16 gives 8, and 0 or less gives 1.
int32_t keep_msaa(int64_t v) { return v > 7 ? 8 : v > 3 ? 4 : v >= 2 ? 2 : 1; }
// Rounds up to a listed height: 600 gives 720, 721 and more give 1080. Zero and below mean the
// screen's own height.
int32_t keep_render_height(int64_t v) { return v <= 0 ? 0 : v <= 540 ? 540 : v <= 720 ? 720 : 1080; }
// Zero stays off, but 1..24 are raised to 25 so that a strength that is on never falls below the
// lowest step.
int32_t keep_force_strength(int64_t v) { return v <= 0 ? 0 : v < 25 ? 25 : v > 100 ? 100 : int32_t(v); }
// For the read-only key menu_colour: 1 stays 1 and everything else, 0 included, becomes 2. Yellow
// (0) can be read only from menu_colours.
int32_t keep_menu_colour(int64_t v) { return v == 1 ? 1 : 2; }
// The id becomes a save-folder name: only the known sets are taken.
bool accept_game(const std::string& id) { return !id.empty() && known_game(id); }

// How a value read for a key is kept: a number clamped to lo..hi or passed through rule; a
// text cut to max_chars and taken only when accept (if any) holds. A flag is v != 0.
struct Keep {
  // The default limits are the whole int32_t range, so a number field without a Keep is still
  // clamped before it is narrowed.
  int32_t lo = INT32_MIN, hi = INT32_MAX;
  // When set, this decides alone and lo and hi are ignored.
  int32_t (*rule)(int64_t) = nullptr;
  // Left at 0, a text would be cut to nothing, so every text field needs a chars() entry.
  size_t max_chars = 0;
  bool (*accept)(const std::string&) = nullptr;
};
// These helpers fill Keep by position, so its members must keep their order.
constexpr Keep range(int32_t lo, int32_t hi) { return {lo, hi}; }
constexpr Keep rule(int32_t (*f)(int64_t)) { return {INT32_MIN, INT32_MAX, f}; }
constexpr Keep chars(size_t n, bool (*accept)(const std::string&) = nullptr) {
  return {INT32_MIN, INT32_MAX, nullptr, n, accept};
}

// One settings.ini key of a record R: the member it reads into, how a read value is kept,
// and the comment lines written above it.
template <class R>
struct Field {
  const char* key;
  // The type of the member pointer decides how a value is handled: a flag is written as 0 or 1, a
  // number in decimal, a text as it stands.
  std::variant<bool R::*, int32_t R::*, std::string R::*> member;
  Keep keep = {};
  // Each line must start with '#' and stay within 254 characters, because read_settings would take
  // the rest of a longer line for a setting.
  const char* comment = nullptr;  // lines without their line ends, joined by '\n'
  bool written = true;            // false: an older key, read only
};

// In the order written.
const Field<Settings> kMain[] = {
    {"game", &Settings::game, chars(31, accept_game),
     "# the game played (its saves in a folder of that name): dayto2pe, scudplus"},
    {"beginner", &Settings::beginner, rule(keep_bit),
     "# BEGINNER's scenery: 0 outdoor, 1 the dome (Battle on the Edge's)"},
    {"scud_courses",
     &Settings::scud_courses,
     {},
     "# with game = dayto2pe: 1 = the main menu's Game \"Daytona USA 2 + Scud\" (Scud Race's courses on our select; "
     "needs scudplus)"},
    {"scud_start",
     &Settings::scud_start,
     {},
     "# Scud's courses' start: 0 each its own (MEDIUM and EXPERT standing), 1 all rolling"},
    {"fullscreen", &Settings::fullscreen},
    {"widescreen", &Settings::widescreen},
    {"show_fps", &Settings::show_fps},
    {"smooth", &Settings::smooth},
    {"lighting", &Settings::lighting, range(0, 1),
     "# 0 the arcade's lighting, 1 enhanced (per pixel, specular highlights)"},
    {"texture_filter", &Settings::texture_filter, range(0, 2),
     "# 0 the arcade's texture filter, 1 smooth (less shimmer far away), 2 sharp (smooth, close textures upscaled)"},
    {"msaa", &Settings::msaa, rule(keep_msaa), "# anti-aliasing samples: 1 off, 2, 4, 8"},
    {"render_height", &Settings::render_height, rule(keep_render_height),
     "# the picture drawn this many lines high, scaled up to the screen: 0 the screen's own, 540, 720, 1080"},
    {"volume", &Settings::volume, range(0, 100)},
    {"car_shadow",
     &Settings::car_shadow,
     {},
     "# the player's car: 1 a shadow under it as the AI cars have, 0 none (the arcade's)"},
    {"baked_light",
     &Settings::baked_light,
     {},
     "# Scud Race's courses: 1 the cars darken in tunnels and under bridges (light baked with the course), 0 the "
     "arcade's light everywhere"},
    {"flame_light",
     &Settings::flame_light,
     {},
     "# Scud Race's courses: 1 the torches light the cars and walls near them, 0 the arcade's light"},
    {"bloom",
     &Settings::bloom,
     {},
     "# 1 a glow round the brightest things (lamps, flames, tail lights, the sun's glints), 0 none (the arcade's)"},
    {"max_aspect", &Settings::max_aspect, range(0, 2),
     "# widescreen at most: 0 the whole screen, 1 16:9, 2 21:9 (bars beyond)"},
    {"menu_colours", &Settings::menu_colours, range(0, 2), "# the menu's colour: 0 yellow, 1 blue, 2 red"},
    {"menu_colour", &Settings::menu_colours, rule(keep_menu_colour), nullptr, false},
    {"music_volume", &Settings::music_volume, range(0, 100)},
    {"sfx_volume", &Settings::sfx_volume, range(0, 100)},
    {"menu_music", &Settings::menu_music, range(0, 18),
     "# the music board's tune behind the menus (0 none, 1-18 its tunes)"},
    {"scud_menu_music", &Settings::scud_menu_music, range(0, 9),
     "# Scud Race Plus's menu tune (0 none, 1-9 its music board's)"},
    {"dead_zone", &Settings::dead_zone, range(0, 90), "# gamepad sticks: percent ignored around the middle"},
    {"wheel_dead_zone", &Settings::wheel_dead_zone, range(0, 50),
     "# wheels and other joysticks: percent ignored around the middle"},
    {"wheel_range", &Settings::wheel_range, range(20, 100),
     "# wheels: full lock at this percent of the wheel's turn each way (20..100; a 900-degree wheel at 30: 135 "
     "degrees)"},
    {"force_strength", &Settings::force_strength, rule(keep_force_strength),
     "# force feedback from the drive board: percent (0 off, 25..100), pads' rumble (0 / 1), a wheel's pushes "
     "reversed (0 / 1)"},
    {"pad_rumble", &Settings::pad_rumble},
    {"force_reverse", &Settings::force_reverse},
    {"steer_speed", &Settings::steer_speed, range(1, 10), "# keyboard steering: full lock in 1/N seconds (1..10)"},
    {"link_port", &Settings::link_port, range(1024, 65534),
     "# linked play: the TCP port (the host's beacon on the next one, UDP) and the address last joined"},
    {"link_address", &Settings::link_address, chars(63)},
};

// These keys have no prefix and are looked up last, after kMain. A row named like one in kMain
// would never be read.
const Field<DaytonaSettings> kDaytona[] = {
    {"difficulty", &DaytonaSettings::difficulty, range(0, 3)},
    {"game_mode", &DaytonaSettings::game_mode, range(0, 6)},
    {"laps_beginner", &DaytonaSettings::laps_beginner, range(8, 16)},
    {"laps_advanced", &DaytonaSettings::laps_advanced, range(4, 12)},
    {"laps_expert", &DaytonaSettings::laps_expert, range(2, 8)},
    {"vocal", &DaytonaSettings::vocal, rule(keep_bit)},
    {"attract_sound", &DaytonaSettings::attract_sound},
    {"coin_setting", &DaytonaSettings::coin_setting, range(1, 27)},
    {"country", &DaytonaSettings::country, range(0, 4)},
};

// Keys "scud_" + name.
const Field<ScudSettings> kScud[] = {
    {"country", &ScudSettings::country, range(0, 2)},
    {"difficulty", &ScudSettings::difficulty, range(0, 3)},
    {"game_mode", &ScudSettings::game_mode, range(0, 2)},
    {"laps_super_beginner", &ScudSettings::laps_super_beginner, range(6, 9)},
    {"laps_beginner_day", &ScudSettings::laps_beginner_day, range(4, 9)},
    {"laps_beginner_night", &ScudSettings::laps_beginner_night, range(4, 9)},
    {"laps_medium", &ScudSettings::laps_medium, range(3, 9)},
    {"laps_expert", &ScudSettings::laps_expert, range(3, 9)},
    {"attract_sound", &ScudSettings::attract_sound},
    {"coin_setting", &ScudSettings::coin_setting, range(1, 27)},
};

// Unlike Field::comment, the section comments carry their own line ends, the last one included,
// since write_settings appends nothing after them.
const char kDaytonaComment[] =
    "# the arcade's own settings (written into its EEPROM when the board starts)\n"
    "# difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix, 2..6 100..500 miles;\n"
    "# vocal 1 the announcer speaks, 0 the announcer is silent; coin_setting 1..26 (the TEST menu's #), 27 free play;\n"
    "# country 0 international, 1 Japan, 2 USA, 3 export, 4 Australia\n";

const char kScudComment[] =
    "# Scud Race Plus's own settings (into its EEPROM when the board starts): country 0 Japan,\n"
    "# 1 USA, 2 export; difficulty 0 easy .. 3 hardest; game_mode 0 normal (sprint), 1 grand prix,\n"
    "# 2 endurance; laps (outside Japan, normal mode) each from the game's default to 9;\n"
    "# coin_setting 1..26 (the TEST menu's #), 27 free play\n";

const char kControlsComment[] =
    "# controls: key_ = an SDL key name; pad_ = a gamepad input (a b x y back start\n"
    "# leftshoulder rightshoulder dpup.. lefttrigger righttrigger leftx- leftx+ lefty- ..)\n"
    "# or, for a wheel or other joystick, jbuttonN, jhatNup/down/left/right, jaxisN- or\n"
    "# jaxisN+ (half an axis, from the middle) or jaxisN~+ / jaxisN~- (a whole axis:\n"
    "# pedals; ~- when the pedal rests at the top). ./ostrel --controllers lists them.\n"
    "# none = not bound\n";

// Stores the line's value into r when key names one of the fields; true when it did.
template <class R, size_t N>
bool read_field(const Field<R> (&fields)[N], R& r, const char* key, const std::string& text, int64_t v) {
  // The first row with the key ends the search, so names must be unique within a table.
  for (const Field<R>& f : fields) {
    if (std::strcmp(key, f.key) != 0) continue;
    if (auto* flag = std::get_if<bool R::*>(&f.member)) {
      // flag points at the member pointer inside the variant: one star fetches that pointer and .*
      // applies it to r. The number and text cases work the same way.
      r.** flag = v != 0;
    } else if (auto* number = std::get_if<int32_t R::*>(&f.member)) {
      // For example msaa = 6 goes through its rule and becomes 4, while volume = 250 has only a
      // range and becomes 100.
      r.** number = f.keep.rule ? f.keep.rule(v) : clamp(v, f.keep.lo, f.keep.hi);
    } else {
      // Cut before it is tested, so accept judges exactly the text that would be stored. A refused
      // text leaves the member as it was.
      std::string cut = text.substr(0, f.keep.max_chars);
      if (!f.keep.accept || f.keep.accept(cut)) r.*std::get<std::string R::*>(f.member) = cut;
    }
    // True even for a refused text: the key was recognised, and the caller must not go on to look
    // for it in another table.
    return true;
  }
  return false;
}

// Writes a table in its own order, with prefix in front of each key but not of the comments:
// "scud_" and the row country give "scud_country = 0".
template <class R, size_t N>
void write_fields(const Field<R> (&fields)[N], const R& r, const char* prefix, std::string& out) {
  for (const Field<R>& f : fields) {
    // An older key is still read but not written, so the next save leaves only its replacement. In
    // a file holding both, the later line wins.
    if (!f.written) continue;
    if (f.comment) {
      out += f.comment;
      out += '\n';
    }
    out += prefix;
    out += f.key;
    out += " = ";
    if (auto* flag = std::get_if<bool R::*>(&f.member)) out += r.**flag ? '1' : '0';
    else if (auto* number = std::get_if<int32_t R::*>(&f.member)) out += std::to_string(r.**number);
    else out += r.*std::get<std::string R::*>(f.member);
    out += '\n';
  }
}

// Finds where one line belongs: controls first, then kMain, the scud_ keys and the Daytona keys. A
// key that matches nowhere is dropped without a message, and the next save will not contain it.
void apply_line(Settings& s, const char* key, const std::string& text, int64_t v) {
  for (int i = 0; i < kControlCount; ++i) {
    const char* suffix = kControls[i].suffix;
    if (std::strncmp(key, "key_", 4) == 0 && std::strcmp(key + 4, suffix) == 0) {
      // A reserved key is ignored and the control keeps the binding it had. Pad names are stored
      // without any such test.
      if (!is_reserved_key(text)) s.bindings[i].key = unbound(text);
      return;
    }
    if (std::strncmp(key, "pad_", 4) == 0 && std::strcmp(key + 4, suffix) == 0) {
      s.bindings[i].pad = unbound(text);
      return;
    }
  }
  // kMain has scud_ names of its own, such as scud_courses, and is searched with the full key. A
  // row named courses in kScud would therefore never be reached.
  if (read_field(kMain, s, key, text, v)) return;
  // The prefix is cut off for the lookup, which keeps scud_country apart from Daytona's plain
  // country.
  if (std::strncmp(key, "scud_", 5) == 0 && read_field(kScud, s.scud, key + 5, text, v)) {
    // One recognised key is enough to mark the section as given, and write_settings then writes
    // all of it, defaults included.
    s.scud.given = true;
    return;
  }
  if (read_field(kDaytona, s.daytona, key, text, v)) s.daytona.given = true;
}

}  // namespace

// Overwrites key and pad of every control; bindings must point at kControlCount entries.
void reset_controls(Binding* bindings) {
  for (int i = 0; i < kControlCount; ++i) {
    bindings[i].key = kControls[i].key;
    bindings[i].pad = kControls[i].pad;
  }
}

// The members are listed by hand: a new setting has to be added here too, or two Settings that
// differ only in it compare equal.
bool Settings::operator==(const Settings& o) const {
  for (int i = 0; i < kControlCount; ++i)
    if (bindings[i].key != o.bindings[i].key || bindings[i].pad != o.bindings[i].pad) return false;
  return fullscreen == o.fullscreen && widescreen == o.widescreen && show_fps == o.show_fps && lighting == o.lighting &&
         texture_filter == o.texture_filter && msaa == o.msaa && render_height == o.render_height &&
         smooth == o.smooth && baked_light == o.baked_light && bloom == o.bloom && flame_light == o.flame_light &&
         car_shadow == o.car_shadow && beginner == o.beginner && scud_courses == o.scud_courses &&
         scud_start == o.scud_start && volume == o.volume && music_volume == o.music_volume &&
         sfx_volume == o.sfx_volume && max_aspect == o.max_aspect && menu_colours == o.menu_colours &&
         menu_music == o.menu_music && scud_menu_music == o.scud_menu_music && dead_zone == o.dead_zone &&
         wheel_dead_zone == o.wheel_dead_zone && wheel_range == o.wheel_range && force_strength == o.force_strength &&
         pad_rumble == o.pad_rumble && force_reverse == o.force_reverse && steer_speed == o.steer_speed &&
         link_port == o.link_port && link_address == o.link_address && daytona == o.daytona && scud == o.scud &&
         game == o.game;
}

// A game that is found but not offered counts as unknown, so settings.ini cannot select it either.
bool known_game(const std::string& id) {
  const m3::GameProfile* g = m3::find_game(id);
  return g && g->offered;
}

// Changes s in place: a key that the file lacks keeps the value s came with, so the caller fills
// in the defaults first. Returns false, with s untouched, when the file is missing or cannot be
// read.
bool read_settings(Settings& s, const std::string& path, std::string* error) {
  std::string text;
  plat::RomFile::Failure failure;
  if (!plat::read_text_file(path, text, failure)) {
    // A missing file gives no message and moves nothing; error is left as it was.
    if (failure == plat::RomFile::kMissing) return false;
    // Kept aside whole: the settings written next must not replace what could not be read.
    std::string line = "settings: " + path + ": ";
    // The shift by 20 turns the limit from bytes into megabytes.
    line += failure == plat::RomFile::kWrongSize ? "over " + std::to_string(plat::kTextLimit >> 20) + " MB"
                                                 : std::string(plat::failure_text(failure));
    const std::string bad = path + ".bad";
    // The message names the .bad file only when the move succeeded.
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
    // One byte is kept for the closing zero, so a piece holds at most 255 characters: a line of
    // 300 is read as 255 and then 45.
    while (n < sizeof line - 1 && at < text.size()) {
      line[n++] = text[at];
      if (text[at++] == '\n') break;
    }
    line[n] = 0;
    // Only a '#' in the first column marks a comment.
    if (line[0] == '#') continue;
    char key[64] = {};
    char value[128] = {};
    // One converted item is enough: an empty link_address is written as "link_address = " and has
    // to read back as a key with empty text. Blank lines convert nothing and are skipped. The
    // widths 63 and 127 leave room for the zero in key and value.
    if (std::sscanf(line, " %63[^= ] = %127[^\r\n]", key, value) < 1) continue;
    // Only blanks at the end go; those inside stay, as key names such as "Left Shift" need them.
    size_t len = std::strlen(value);
    while (len > 0 && (value[len - 1] == ' ' || value[len - 1] == '\t')) value[--len] = 0;
    errno = 0;
    // Base 0 also takes 0x10 as 16, and a leading zero means octal, so 010 is 8. Text that is no
    // number gives 0, and a number too large stops at the 64-bit limit, which the field's clamp or
    // rule then brings into range.
    int64_t v = std::strtoll(value, nullptr, 0);
    // Both forms of the value are passed, since only the matching field knows whether it wants the
    // text or the number.
    apply_line(s, key, value, v);
  }
  return true;
}

// The whole file is put together in memory and handed over in one call. Lines of the old file that
// apply_line did not know, and comments added by hand, are not carried over.
bool write_settings(const Settings& s, const std::string& path, std::string* error) {
  std::string out = "# Ostrel settings\n";
  write_fields(kMain, s, "", out);
  // A game's own section appears only once its given flag is set.
  if (s.daytona.given) {
    out += kDaytonaComment;
    write_fields(kDaytona, s.daytona, "", out);
  }
  if (s.scud.given) {
    out += kScudComment;
    write_fields(kScud, s.scud, "scud_", out);
  }
  out += kControlsComment;
  for (int i = 0; i < kControlCount; ++i) {
    const Binding& b = s.bindings[i];
    // An empty binding is spelled out as "none", which unbound turns back into an empty string on
    // reading.
    out += std::string("key_") + kControls[i].suffix + " = " + (b.key.empty() ? "none" : b.key) + '\n';
    out += std::string("pad_") + kControls[i].suffix + " = " + (b.pad.empty() ? "none" : b.pad) + '\n';
  }
  std::string why;
  if (plat::write_file_atomic(path, out.data(), out.size(), why, plat::Sync::kYes)) return true;
  if (error) *error = "settings: " + why;
  return false;
}

// The cast turns a negative index into a very large one, so a single comparison rejects both ends:
// -1 becomes 4294967295 and gives an empty string.
std::string control_label(int i) { return unsigned(i) < unsigned(kControlCount) ? kControls[i].label : ""; }

// Returns the control's name in the file, such as "steer_left", not the key bound to it.
std::string control_key(int i) { return unsigned(i) < unsigned(kControlCount) ? kControls[i].suffix : ""; }

// Display text only: the arrow keys become arrows, an empty binding a dash, and other names are
// returned unchanged.
std::string key_label(const std::string& name) {
  if (name.empty()) return "\u2014";
  if (name == "Left") return "\u2190";
  if (name == "Right") return "\u2192";
  if (name == "Up") return "\u2191";
  if (name == "Down") return "\u2193";
  return name;
}

std::string binding_text(const std::string& full) {
  if (full.empty()) return "\u2014";
  // Anything from '@' on is left out of the label. Without an '@', find gives npos and substr
  // keeps the whole name.
  std::string name = full.substr(0, full.find('@'));
  for (const auto& row : kPadLabels)
    if (name == row[0]) return row[1];
  int n = 0;
  char word[16] = {};
  // "jbutton3" becomes "Button 3", with the number shown as it is stored.
  if (std::sscanf(name.c_str(), "jbutton%d", &n) == 1) return "Button " + std::to_string(n);
  // The hat's number is read only to step over it: "jhat0up" becomes "Hat up".
  if (std::sscanf(name.c_str(), "jhat%d%15s", &n, word) == 2) return std::string("Hat ") + word;
  if (std::sscanf(name.c_str(), "jaxis%d%15s", &n, word) == 2) {
    // '~' is tested first because "~-" contains a '-' too: "jaxis2~-" gives "Axis 2 pedal", while
    // "jaxis0-" gives "Axis 0 -".
    const char* tail = word[0] == '~' ? " pedal" : std::strchr(word, '-') ? " -" : " +";
    return "Axis " + std::to_string(n) + tail;
  }
  // A name that fits no pattern, such as "jaxis2" without a direction, is shown as it is.
  return name;
}

// Compares the whole name, so a "start" with an '@' part behind it does not count.
bool is_start_name(const std::string& name) { return name == "start"; }

// The fixed keys (pause, widescreen, state dump, fullscreen, screenshot) never become bindings.
bool is_reserved_key(const std::string& name) {
  // The comparison is exact, capitals included. A default in kControls must not be one of these
  // names, because reset_controls stores its keys without asking here.
  return name == "Escape" || name == "F9" || name == "F10" || name == "F11" || name == "F12";
}

}  // namespace ui
