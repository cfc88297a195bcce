#pragma once
// What a scenery recording runs: the source game's title and board step, the recorded node
// ranges, the scripted input from power-on into a race, its frames, the game RAM places the
// automatic driver and the car-aware recorder read, and the course-4 extras. The automatic
// driver sets the cabinet inputs each frame, steers the player's car along the game's own
// racing path (and a pit-run path) and holds the race timer up.
#include <cstdint>
#include <string>
#include <vector>

#include "real3d/scene.h"
#include "scene/scene_math.h"

namespace m3 {

class Model3;

struct ScriptEvent {
  uint32_t first = 0;
  uint32_t last = 0;       // inclusive
  uint8_t buttons = 0;     // bits of input byte 0 held pressed (active low: 0x01 coin, 0x10 start)
  int32_t channel = -1;    // analog channel: 0 steering, 1 accelerator, 2 brake; -1 none
  uint8_t value = 0;
};

// A point on the ground plane (the game's x and z).
struct PointXZ {
  float x = 0, z = 0;
};

struct ScenerySource {
  std::string name;
  uint32_t step = 0x21;
  std::vector<NodeRange> sections;
  std::vector<ScriptEvent> script;
  uint32_t first_sample = 0;    // also the first frame the timer is held
  uint32_t snapshot_frame = 0;
  uint32_t last_frame = 0;      // frames the recording runs
  uint32_t timer_address = 0;   // 0 none
  uint32_t timer_floor = 0;
  uint32_t drive_from = 0;      // 0 no automatic steering
  uint32_t car_address = 0;
  uint32_t path_field = 0;
  uint32_t point_field = 0;
  uint32_t path_table = 0;      // RAM word holding the path table's address
  uint32_t path_count = 4;      // 8-byte entries {path address, point count}
  std::vector<PointXZ> pit_path;
  uint32_t pit_from = 0;
  uint64_t min_samples = 1000;
  uint64_t min_sections = 500;
  bool record_moving = false;
  uint32_t cars_address = 0;
  uint32_t car_stride = 0x300;
  int32_t object_cars = 0;
  float near_radius = 8.0f;
  bool keep_out_on = false;
  PointXZ keep_out;
  int32_t tile_layer = -1;
  int32_t tile_column = 0;
  int32_t tile_row = 0;
  int32_t tile_columns = 0;
  int32_t tile_rows = 0;
  uint16_t tile_first = 0;
  uint16_t tile_extra = 0;
  int32_t sky_layer = -1;
  bool record_toys = false;
  float part_radius = 5.0f;
  uint32_t kind_offset = 0;
  bool special_runs = false;
  bool bake = false;
  std::vector<NodeRange> track;
};

// The automatic driver's memory between frames; a run starts with the defaults.
struct DriveState {
  float x = 0, z = 0;
  float heading_x = 0, heading_z = 1;
  int32_t pit_index = -1;  // next pit-run point; -1 before the pit run
};

// The Battle on the Edge dome of Daytona USA 2 (set daytona2).
ScenerySource dome_scenery_source();
// Scud Race Plus course 0 to 4 (set scudplus). Reads M3_OBJ_CARS and M3_NO_PIT_RUN each call.
ScenerySource scud_course_source(int course);

// Sets the board's inputs for frame `frame` of a run of `frames` frames, steers, holds the
// timer. Called before the board's frame is run.
void drive_source_game(Model3& board, const ScenerySource& source, DriveState& state, uint64_t frame,
                       uint32_t frames);

// The big-endian word at a game address: RAM, else the program ROM from 0xFF800000; 0 when
// its four bytes lie in neither.
uint32_t read_board_word(const Model3& board, uint32_t address);

// 3 x 4 matrices: rows 0 to 2 the linear part, row 3 the translation; p maps to
// p.x row0 + p.y row1 + p.z row2 + row3. Their inverse is m3::invert_3x4 (scene/scene_math.h;
// m3::invert_affine there is the scene builder's 4 x 4 one).
// First a, then b; out may be a or b.
void compose_affine(const float a[12], const float b[12], float out[12]);
// Rows of equal squared length and perpendicular, within 5 percent.
bool is_similarity(const float m[12]);

}  // namespace m3
