#pragma once
// The settings record behind settings.ini and the small operations on the 20 controls.
#include <cstdint>
#include <string>

#include "board/games.h"

namespace ui {

constexpr int kControlCount = 20;

struct Binding {
  std::string key;  // SDL key name, "" unbound
  std::string pad;  // gamepad or joystick input name, "" unbound
};

struct DaytonaSettings {
  int32_t difficulty = 1;
  bool attract_sound = true;
  int32_t game_mode = 0;
  int32_t vocal = 1;
  int32_t country = 1;
  int32_t laps_beginner = 8;
  int32_t laps_advanced = 4;
  int32_t laps_expert = 2;
  int32_t coin_setting = 1;
  bool given = false;
  bool operator==(const DaytonaSettings&) const = default;
};

struct ScudSettings {
  int32_t difficulty = 1;
  bool attract_sound = true;
  int32_t game_mode = 0;
  int32_t laps_beginner_day = 4;
  int32_t laps_medium = 3;
  int32_t laps_beginner_night = 4;
  int32_t laps_expert = 3;
  int32_t laps_super_beginner = 6;
  int32_t country = 0;
  int32_t coin_setting = 1;
  bool given = false;
  bool operator==(const ScudSettings&) const = default;
};

// Constructs the 20 default pairs.
void reset_controls(Binding* bindings);

struct Settings {
  bool fullscreen = true;
  bool widescreen = true;
  bool show_fps = false;
  int32_t lighting = 1;
  int32_t texture_filter = 1;
  int32_t msaa = 4;
  int32_t render_height = 0;
  bool smooth = true;
  bool baked_light = true;
  bool bloom = true;
  bool flame_light = true;
  bool car_shadow = false;
  int32_t beginner = 0;
  bool scud_courses = false;
  bool scud_start = false;
  int32_t volume = 80;
  int32_t music_volume = 100;
  int32_t sfx_volume = 80;
  int32_t max_aspect = 0;
  int32_t menu_colours = 2;
  int32_t menu_music = 18;
  int32_t scud_menu_music = 1;
  int32_t dead_zone = 15;
  int32_t wheel_dead_zone = 0;
  int32_t wheel_range = 100;
  int32_t force_strength = 70;
  bool pad_rumble = true;
  bool force_reverse = false;
  int32_t steer_speed = 3;
  int32_t link_port = 9178;
  std::string link_address;
  Binding bindings[kControlCount];
  DaytonaSettings daytona;
  ScudSettings scud;
  std::string game = std::string(m3::kFirstGame.set);

  Settings() { reset_controls(bindings); }
  bool operator==(const Settings& o) const;
};

// Overwrites each field the file names; false (record unchanged) when it is missing or
// refused: not a regular file (a FIFO, a device, a folder) or over 1 MB. A refused file is
// moved to "<path>.bad" and the one-line reason goes to error, or to stderr without one.
bool read_settings(Settings& s, const std::string& path, std::string* error = nullptr);
// Writes the whole file through "<path>.tmp"; false (the old file untouched) on any error.
bool write_settings(const Settings& s, const std::string& path, std::string* error = nullptr);

std::string control_label(int i);
std::string control_key(int i);
std::string key_label(const std::string& name);
std::string binding_text(const std::string& name);
bool is_start_name(const std::string& name);
bool is_reserved_key(const std::string& name);
// The set ids the game setting may name.
bool known_game(const std::string& id);

}  // namespace ui
