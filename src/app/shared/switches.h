#pragma once
// The program's own switches (its threads, pictures and front end), read once per process on
// first use; --env sets them before anything reads them.
#include <cstdint>
#include <vector>

#include "app/rig/switches.h"
#include "plat/switch_table.h"

struct AppSwitches {
  // The combined mode.
  const char* scud_course = nullptr;  // M3_SCUD_COURSE
  bool mirror = false;                // M3_MIRROR
  // Threads.
  const char* main_cpu = nullptr;   // M3_MAIN_CPU
  const char* game_cpu = nullptr;   // M3_GAME_CPU
  const char* scene_cpu = nullptr;  // M3_SCENE_CPU
  bool scene_inline = false;        // M3_SCENE_INLINE
  bool log_late = false;            // M3_LOG_LATE
  bool no_jit = false;              // M3_NO_JIT
  // Pictures.
  double picture_ms = 0.0;      // M3_PICTURE_MS
  bool no_smooth = false;       // M3_NO_SMOOTH
  bool print_smooth_t = false;  // M3_PRINT_SMOOTH_T
  // The front end and its test rigs.
  bool ui_ask = false;                  // M3_UI_ASK
  const char* roms_drop = nullptr;      // M3_ROMS_DROP
  const char* ui_shots_roms = nullptr;  // M3_UI_SHOTS_ROMS
  const char* ui_script = nullptr;      // M3_UI_SCRIPT
  const char* ui_shots = nullptr;       // M3_UI_SHOTS
  const char* audio_wav = nullptr;      // M3_AUDIO_WAV
};

const AppSwitches& app_switches();
std::vector<plat::Switch> app_switch_table();
