// Recording sources (the dome and the Scud Race Plus presets), the automatic driver and the
// small matrix helpers of the toy recording.
#include "scenery/source.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "board/model3.h"
#include "scenery/core/dome_pack.h"

namespace m3 {

namespace {

constexpr uint32_t kProgramRom = 0xFF800000u;
// The stride from one path point to the next; x is read at its start and z 8 bytes on.
constexpr uint32_t kPointBytes = 28;

// What differs between the courses; scud_course_source() supplies the settings they share.
struct ScudCourse {
  uint8_t wheel;
  uint32_t last_frame;
  uint32_t pit_from;
  std::vector<PointXZ> pit_path;
  bool keep_out_on;
  PointXZ keep_out;
};

// The index is not checked here, so the caller has to clamp it. The last row has no pit path and
// no keep-out point.
const ScudCourse& scud_course(int course) {
  static const ScudCourse kCourses[5] = {
      {0x80, 9000, 5000,
       {{172, 330}, {186, 262}, {184, -59}, {188, -91}, {188, -155}, {188, -219}, {182, -283}, {172, -338},
        {160, -375}, {147, -415}},
       true, {179.5f, 125.0f}},
      {0xC0, 12100, 6000,
       {{-63, 340}, {-50, 302}, {-36, 290}, {-28, 281}, {-15, 265}, {62, -100}, {62, -132}, {51, -162},
        {31, -188}, {10, -212}, {-1, -243}, {-4, -275}, {-6, -307}, {-64, -350}},
       true, {57.5f, 84.6f}},
      {0xAC, 9000, 5000,
       {{-95, 400}, {-115, 345}, {-134, 290}, {-133, -28}, {-136, -92}, {-134, -124}, {-118, -153},
        {-108, -217}, {-100, -248}, {-79, -312}, {-60, -351}},
       true, {-137.5f, 156.6f}},
      {0xE8, 12200, 6400,
       {{-351, 30}, {-365, -10}, {-392, -40}, {-396, -349}, {-385, -379}, {-372, -409}, {-354, -435},
        {-331, -457}, {-304, -475}, {-274, -486}, {-242, -492}, {-210, -492}, {-146, -465}},
       true, {-401.0f, -164.5f}},
      {0x20, 10800, 0, {}, false, {}},
  };
  return kCourses[course];
}

// M3_OBJ_CARS as a decimal count: a non-number or a negative count is 0.
int32_t object_cars_from_env() {
  const char* v = std::getenv("M3_OBJ_CARS");
  if (!v) return 40;
  char* end = nullptr;
  errno = 0;
  // Trailing text is ignored, so "12abc" gives 12. A number too large for long long saturates, and
  // the return below then limits it to the int32_t maximum.
  long long n = std::strtoll(v, &end, 10);
  if (end == v || n < 0) return 0;
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(n);
}

float read_board_float(const Model3& board, uint32_t address) {
  // An address outside RAM and program ROM reads as the word 0, hence 0.0.
  uint32_t bits = read_board_word(board, address);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

struct DriverSettings {
  float offset = 0;
  float sign = 1;
  long long every = 0;
};

// The environment is read at the first steered frame and kept for the process. Text without a
// number counts as 0; for M3_STEER_SIGN that holds the computed wheel at its centre, 128.
const DriverSettings& driver_settings() {
  static const DriverSettings settings = [] {
    DriverSettings s;
    if (const char* v = std::getenv("M3_DRIVE_OFFSET")) s.offset = std::strtof(v, nullptr);
    if (const char* v = std::getenv("M3_STEER_SIGN")) s.sign = std::strtof(v, nullptr);
    if (const char* v = std::getenv("M3_STEER_EVERY")) s.every = std::strtoll(v, nullptr, 10);
    return s;
  }();
  return settings;
}

// The distance stays squared to save the root, so callers compare it with squared radii.
float ground_distance2(float ax, float az, float bx, float bz) {
  float dx = ax - bx, dz = az - bz;
  return dx * dx + dz * dz;
}

// The nearest pit point from k on (the first of equals).
int32_t nearest_pit_point(const std::vector<PointXZ>& pit, int32_t k, float x, float z) {
  int32_t best = k;
  float best_d = std::numeric_limits<float>::infinity();
  // Starting at k means the pit run never goes back to a point it has passed. If k is already the
  // end, it is returned unchanged.
  for (int32_t i = k; i < int32_t(pit.size()); ++i) {
    float d = ground_distance2(pit[i].x, pit[i].z, x, z);
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

}  // namespace

// drive_from and timer_address stay 0, so this run follows the script alone, without steering or a
// held timer.
ScenerySource dome_scenery_source() {
  ScenerySource s;
  s.name = "daytona2: the BEGINNER race";
  s.step = 0x21;
  s.sections = {{0xB7D5E, 0xD09A8}};
  s.first_sample = 3050;
  s.snapshot_frame = 3400;
  s.last_frame = 7700;
  s.script = {
      {1300, 1305, 0x01, -1, 0}, {1400, 1405, 0x10, -1, 0}, {1500, 1560, 0x10, -1, 0},
      {2200, 2260, 0x10, -1, 0}, {2900, 7700, 0, 1, 0xFF},
  };
  return s;
}

ScenerySource scud_course_source(int course) {
  const bool known = course >= 0 && course <= 4;
  // The clamp keeps the table access in range. An unknown course borrows only the nearest row's
  // wheel value; its length is 9000 frames and it gets no pit path or keep-out point.
  const ScudCourse& c = scud_course(course < 0 ? 0 : course > 4 ? 4 : course);
  ScenerySource s;
  s.name = "scudplus: the race on course " + std::to_string(course);
  s.step = 0x15;
  s.sections = {{0x50000, 0x100000}, {0x41620, 0x41820}, {0x4C100, 0x4C3EA}, {0x4C412, 0x4C6D0}};
  if (course == 4) s.sections.resize(2);
  s.first_sample = 2600;
  s.snapshot_frame = 3000;
  // This has to be set before the script, whose final accelerator event ends at last_frame.
  s.last_frame = known ? c.last_frame : 9000;
  s.timer_address = 0x104010;
  s.timer_floor = 600;
  s.drive_from = 2600;
  s.car_address = 0x181200;
  s.path_field = 0xF0;
  s.point_field = 0xFC;
  s.path_table = 0x104F2C;
  s.path_count = 4;
  s.record_moving = true;
  s.cars_address = 0x181200;
  s.car_stride = 0x300;
  s.object_cars = object_cars_from_env();
  s.min_sections = course == 4 ? 400 : 500;
  s.bake = course != 4;
  // Events may overlap when they use different channels: at 1700 the accelerator goes down while
  // the course's wheel value is still held.
  s.script = {
      {1300, 1305, 0x01, -1, 0}, {1400, 1405, 0x10, -1, 0}, {1500, 1720, 0, 0, c.wheel},
      {1700, 1710, 0, 1, 0xFF},  {1900, 1910, 0, 1, 0xFF},  {2100, 2110, 0, 1, 0xFF},
      {2300, 2310, 0, 1, 0xFF},  {2500, s.last_frame, 0, 1, 0xFF},
  };
  if (known) {
    s.pit_from = c.pit_from;
    s.pit_path = c.pit_path;
    s.keep_out_on = c.keep_out_on;
    s.keep_out = c.keep_out;
  }
  if (course == 4) {
    // This replaces the accelerator event that ends the common script, so that event must stay
    // last there. The brake event added next ends at the course's last frame, so in a longer run
    // the brake stays held and the accelerator does not.
    s.script.back() = {3000, 9000, 0, 1, 0xFF};
    s.script.push_back({9000, 10800, 0, 2, 0xFF});
    s.tile_layer = 1;
    s.tile_column = 1;
    s.tile_row = 32;
    s.tile_columns = 9;
    s.tile_rows = 9;
    s.tile_first = 0x3000;
    s.tile_extra = 0x3100;
    s.sky_layer = 2;
    s.track = {{0x46454, 0x46A13}, {0x46F26, 0x482EB}};
    s.record_toys = true;
    s.kind_offset = 5;
    s.special_runs = true;
  }
  // The driver skips the pit run when the path is empty, so pit_from can keep its value. The
  // keep-out point stays in force.
  if (std::getenv("M3_NO_PIT_RUN")) s.pit_path.clear();
  return s;
}

uint32_t read_board_word(const Model3& board, uint32_t address) {
  const std::vector<uint8_t>* memory = nullptr;
  // The sum is done in 64 bits, because 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and pass the
  // range test.
  uint64_t at = address;
  if (at + 4 <= board.ram.size()) {
    memory = &board.ram;
  } else if (address >= kProgramRom) {
    at = uint64_t(address) - kProgramRom;
    if (at + 4 <= board.crom.size()) memory = &board.crom;
  }
  if (!memory) return 0;
  const uint8_t* p = memory->data() + at;
  // Joining single bytes needs no alignment and no particular host byte order: 12 34 56 78 gives
  // 0x12345678.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void drive_source_game(Model3& board, const ScenerySource& source, DriveState& state, uint64_t frame,
                       uint32_t frames) {
  // Each frame starts with buttons released, the wheel centred and the pedals up. Without this, an
  // input would stay held after its event ended.
  board.inputs[0] = 0xFF;
  board.inputs[2] = 0xFF;
  board.inputs[5] = 0x80;
  board.inputs[6] = 0;
  board.inputs[7] = 0;

  // In a run longer than the source's own length, events that reach last_frame stay on to the end.
  // With last_frame 9000 and 12000 frames, an event ending at 9000 also covers frame 11000.
  const bool longer_run = source.last_frame < frames;
  for (const ScriptEvent& e : source.script) {
    bool on = e.first <= frame && (frame <= e.last || (longer_run && e.last >= source.last_frame));
    if (!on) continue;
    // Pressed buttons are cleared bits, so overlapping events add up: 0x10 turns 0xFF into 0xEF.
    // On an analog channel the later entry in the script wins.
    board.inputs[0] &= uint8_t(~e.buttons);
    if (e.channel >= 0 && e.channel < 8) board.inputs[5 + e.channel] = e.value;
  }

  if (source.drive_from != 0 && frame >= source.drive_from) {
    const float x = read_board_float(board, source.car_address + 28);
    const float z = read_board_float(board, source.car_address + 36);
    const float step_x = x - state.x, step_z = z - state.z;
    const float speed = std::sqrt(step_x * step_x + step_z * step_z);
    // The heading comes from the movement since the last frame. A car that barely moves gives no
    // usable direction and a step of 20 or more is taken as a jump, so both keep the old heading.
    // A speed of 1 unit per frame prints as 216 km/h.
    if (speed > 0.02f && speed < 20.0f) {
      state.heading_x = step_x / speed;
      state.heading_z = step_z / speed;
    }
    state.x = x;
    state.z = z;

    const uint32_t path = read_board_word(board, source.car_address + source.path_field);
    const uint32_t table = read_board_word(board, source.path_table);
    // The car's path address is looked up in the table to get its point count. If it is not found,
    // the script's wheel value stands for this frame.
    uint32_t n = 0;
    bool found = false;
    if (table != 0 && path != 0)
      for (uint32_t e = 0; e < source.path_count && !found; ++e)
        if (read_board_word(board, table + 8 * e) == path) {
          n = read_board_word(board, table + 8 * e + 4);
          found = true;
        }
    // The count comes from game memory: 0 would divide by zero in the wrap below, and a huge value
    // is taken as not a path.
    if (found && n >= 1 && n <= 4096) {
      auto point = [&](uint32_t j, float& px, float& pz) {
        // The index wraps because the path is a loop: with 100 points, 103 is point 3.
        uint32_t at = path + kPointBytes * (j % n);
        px = read_board_float(board, at);
        pz = read_board_float(board, at + 8);
      };
      // The low half of the field is a byte offset into the path, so 280 is point 10.
      const uint32_t p = (read_board_word(board, source.car_address + source.point_field) & 0xFFFF) / kPointBytes;
      // The aim moves further ahead with speed: 20 units when standing, 45 at 1 unit per frame. It
      // is squared to match ground_distance2().
      const float reach = (25.0f * speed + 20.0f) * (25.0f * speed + 20.0f);
      float tx = 0, tz = 0;
      bool hit = false;
      for (uint32_t j = p + 1; j <= p + 39 && !hit; ++j) {
        point(j, tx, tz);
        hit = ground_distance2(tx, tz, x, z) >= reach;
      }
      if (!hit) point(p + 39, tx, tz);

      const DriverSettings& settings = driver_settings();
      if (settings.offset != 0) {
        float ax, az, bx, bz;
        point(p + 1, ax, az);
        point(p + 2, bx, bz);
        const float dx = bx - ax, dz = bz - az;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Two points in the same place have no direction, so the shift is left out rather than
        // dividing by zero. For a path running toward +z, an offset of 3 moves the target 3 units
        // toward -x.
        if (length > 0.01f) {
          tx += -dz / length * settings.offset;
          tz += dx / length * settings.offset;
        }
      }

      const auto& pit = source.pit_path;
      if (!pit.empty() && frame >= source.pit_from) {
        const int32_t count = int32_t(pit.size());
        int32_t k = state.pit_index;
        bool follow = false;
        if (k < count) {
          if (k < 0) {
            // The pit run begins only once the car is within 40 units of its first point, and may
            // join at a later point that is nearer.
            if (ground_distance2(pit[0].x, pit[0].z, x, z) <= 40.0f * 40.0f) k = nearest_pit_point(pit, 0, x, z);
          } else {
            k = nearest_pit_point(pit, k, x, z);
          }
          if (k >= 0) {
            while (k < count) {
              const float vx = pit[k].x - x, vz = pit[k].z - z;
              const float d2 = vx * vx + vz * vz;
              const bool behind = vx * state.heading_x + vz * state.heading_z < 0;
              // A point is done when the car is within 10 units, or when it lies behind the car
              // within 40. The second test stops the car from turning back for a point it passed
              // wide.
              if (d2 < 10.0f * 10.0f || (d2 < 40.0f * 40.0f && behind)) ++k;
              else break;
            }
            // The index is stored even when it reaches the count; from then on the pit run is over
            // and the car follows the racing path again.
            state.pit_index = k;
            follow = k < count;
          }
        }
        // The pit point replaces the whole target, so the sideways offset has no effect during the
        // pit run.
        if (follow) tx = pit[k].x, tz = pit[k].z;
      }

      float vx = tx - x, vz = tz - z;
      const float length = std::sqrt(vx * vx + vz * vz);
      if (length > 0.01f) vx /= length, vz /= length;
      // Cross and dot product give the signed angle from heading to target in radians. Heading +z
      // with the target toward -x gives a positive error, and with a sign of 1 the wheel reaches
      // 255 at about 0.79 rad, or 45 degrees.
      const float err = std::atan2(state.heading_x * vz - state.heading_z * vx,
                                   state.heading_x * vx + state.heading_z * vz);
      // Clamped as a float before it becomes a byte: a large or non-finite error saturates.
      float wheel = 160.0f * settings.sign * err + 128.0f;
      wheel = wheel < 0.0f ? 0.0f : wheel > 255.0f ? 255.0f : wheel;
      const uint8_t byte = uint8_t(saturate_int32(wheel));
      board.inputs[5] = byte;
      if (settings.every > 0 && frame % uint64_t(settings.every) == 0)
        std::fprintf(stderr, "steer %llu: (%.1f, %.1f) %.0f km/h point %u/%u err %+.2f wheel %02x via %d\n",
                     (unsigned long long)frame, x, z, speed * 60 * 3.6, p, n, err, byte, state.pit_index);
    }
  }

  if (source.timer_address != 0 && frame >= source.first_sample) {
    const uint32_t a = source.timer_address;
    // A timer at or above the floor is left alone. Only RAM is tested, since the bytes are written
    // back in place, high byte first: 600 becomes 00 00 02 58.
    if (uint64_t(a) + 4 <= board.ram.size() && read_board_word(board, a) < source.timer_floor) {
      uint8_t* p = board.ram.data() + a;
      p[0] = uint8_t(source.timer_floor >> 24);
      p[1] = uint8_t(source.timer_floor >> 16);
      p[2] = uint8_t(source.timer_floor >> 8);
      p[3] = uint8_t(source.timer_floor);
    }
  }
}

void compose_affine(const float a[12], const float b[12], float out[12]) {
  float r[12];
  for (int row = 0; row < 4; ++row)
    for (int j = 0; j < 3; ++j)
      r[3 * row + j] = a[3 * row] * b[j] + a[3 * row + 1] * b[3 + j] + a[3 * row + 2] * b[6 + j] + (row == 3 ? b[9 + j] : 0.0f);
  std::memcpy(out, r, sizeof r);
}

bool is_similarity(const float m[12]) {
  auto dot = [&](int i, int k) { return m[3 * i] * m[3 * k] + m[3 * i + 1] * m[3 * k + 1] + m[3 * i + 2] * m[3 * k + 2]; };
  const float s = dot(0, 0);
  // Written as a negated test so that a NaN fails too, along with a row too short to divide by.
  if (!(s >= 1e-6f)) return false;
  for (int i = 0; i < 3; ++i) {
    // The tolerance is on squared lengths relative to row 0: a row 1.02 times as long gives 1.04
    // and passes, 1.03 gives 1.06 and fails. Mirrored matrices pass, and the translation is not
    // looked at.
    if (std::fabs(dot(i, i) / s - 1.0f) > 0.05f) return false;
    for (int k = i + 1; k < 3; ++k)
      if (std::fabs(dot(i, k)) / s > 0.05f) return false;
  }
  return true;
}

}  // namespace m3
