#pragma once
// The scenery packs' switches: most read once per process on first use, three at every call.
#include <cstdint>
#include <optional>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct ScenerySwitches {
  int64_t bake_sky = 16;                      // M3_BAKE_SKY
  const char* print_samples = nullptr;        // M3_PRINT_SAMPLES, "FIRST-LAST:STEP"
  bool print_special_mem = false;             // M3_PRINT_SPECIAL_MEM
  bool print_special_new = false;             // M3_PRINT_SPECIAL_NEW
  const char* special_runs = nullptr;         // M3_SPECIAL_RUNS
  const char* special_only = nullptr;         // M3_SPECIAL_ONLY
  const char* hit_art_raw = nullptr;          // M3_HIT_ART_RAW
  const char* pack_last = nullptr;            // M3_PACK_LAST
  const char* print_section_range = nullptr;  // M3_PRINT_SECTION_RANGE
  const char* print_near = nullptr;           // M3_PRINT_NEAR
  const char* print_node = nullptr;           // M3_PRINT_NODE
  const char* print_obj_range = nullptr;      // M3_PRINT_OBJ_RANGE
  bool print_objects = false;                 // M3_PRINT_OBJECTS
  const char* pack_makers = nullptr;          // M3_PACK_MAKERS
  double drive_offset = 0.0;                  // M3_DRIVE_OFFSET (the program's automatic driver)
  float drive_offset_f = 0.0f;                // M3_DRIVE_OFFSET as the recording driver reads it
  float steer_sign = 1.0f;                    // M3_STEER_SIGN
  long long steer_every = 0;                  // M3_STEER_EVERY
  bool print_toys_why = false;                // M3_PRINT_TOYS_WHY
  bool print_special_cam = false;             // M3_PRINT_SPECIAL_CAM
};

const ScenerySwitches& scenery_switches();

// The three read at every call (a course's recording source, the bake's up), so one process can
// make packs with and without them.
struct SceneryEachCallSwitches {
  const char* obj_cars = nullptr;  // M3_OBJ_CARS
  bool no_pit_run = false;         // M3_NO_PIT_RUN
  std::optional<double> bake_up;   // M3_BAKE_UP
};
SceneryEachCallSwitches scenery_switches_each_call();

std::vector<plat::Switch> scenery_switch_table();

// The name the single special-car run's end starts with.
extern const char kSpecialOnlySwitch[];

}  // namespace m3
