#pragma once
// The program's own switches (its threads, front end, test rigs), read once per process on
// first use; --env sets them before anything reads them.
#include <cstdint>
#include <vector>

#include "plat/switch_table.h"

struct AppSwitches {
  // The automatic driver.
  double drive_sign = 1;                 // M3_DRIVE_SIGN
  double drive_gain = 160;               // M3_DRIVE_GAIN
  const char* drive_push = nullptr;      // M3_DRIVE_PUSH, "FROM-TO:AMOUNT"
  const char* drive_via = nullptr;       // M3_DRIVE_VIA
  int64_t drive_via_from = 0;            // M3_DRIVE_VIA_FROM
  const char* drive_log = nullptr;       // M3_DRIVE_LOG
  // Input devices.
  bool log_pad = false;                  // M3_LOG_PAD
  bool log_force = false;                // M3_LOG_FORCE
  // The combined mode.
  const char* scud_course = nullptr;     // M3_SCUD_COURSE
  bool mirror = false;                   // M3_MIRROR
  // Threads.
  const char* main_cpu = nullptr;        // M3_MAIN_CPU
  const char* game_cpu = nullptr;        // M3_GAME_CPU
  const char* scene_cpu = nullptr;       // M3_SCENE_CPU
  bool scene_inline = false;             // M3_SCENE_INLINE
  bool log_late = false;                 // M3_LOG_LATE
  bool no_jit = false;                   // M3_NO_JIT
  // Pictures.
  double picture_ms = 0.0;               // M3_PICTURE_MS
  bool no_smooth = false;                // M3_NO_SMOOTH
  bool print_smooth_t = false;           // M3_PRINT_SMOOTH_T
  // The front end and its test rigs.
  bool ui_ask = false;                   // M3_UI_ASK
  const char* roms_drop = nullptr;       // M3_ROMS_DROP
  const char* ui_shots_roms = nullptr;   // M3_UI_SHOTS_ROMS
  const char* ui_script = nullptr;       // M3_UI_SCRIPT
  const char* ui_shots = nullptr;        // M3_UI_SHOTS
  const char* audio_wav = nullptr;       // M3_AUDIO_WAV
};

const AppSwitches& app_switches();
std::vector<plat::Switch> app_switch_table();

// Names the program's own messages give.
extern const char kUiScriptSwitch[];
extern const char kLogPadSwitch[];
