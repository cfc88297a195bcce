#pragma once
// The combined mode's controller: Scud Race Plus's courses raced inside Daytona USA 2. Driven
// by the game thread between board frames: override_inputs before each frame, step after it.
// The step holds Daytona at its course select until a course is chosen, builds the course's
// Graft through a callback and installs it, rewrites laps, start and computer-car factors
// every frame from the bytes it first replaced, keeps the computer cars and the pit line in
// hand, and runs the special cars' items on the super-beginner course. No locks.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graft/graft.h"
#include "graft/install.h"

namespace m3 {

class Model3;

// Builds the Graft of a course (0..4); false when it cannot (the callback says why).
using CourseBuilder = std::function<bool(int course, scud_graft::Graft& out)>;

class Special {
 public:
  int32_t course_wanted = -1;
  scud_graft::Graft graft;
  scud_graft::Installed install_record;
  bool at_select = false;
  bool enabled = false;  // set by the game thread before every frame
  bool waiting = false;
  bool go = false;
  uint32_t pump = 0;
  std::array<int32_t, 5> laps{4, 3, 4, 3, 6};
  bool all_rolling = false;
  std::array<uint16_t, 40> damage_seen{};
  std::array<uint16_t, 40> damage_carry{};

  // Items of the super-beginner course.
  bool start_held = false;
  int32_t boosts_left = 3;
  int32_t boost_frames = 0;
  int32_t shell_cooldown = 0;
  int32_t horn_timer = 0;
  bool shell_active = false;
  std::array<float, 3> shell_position{};
  std::array<float, 3> shell_velocity{};
  int32_t shell_age = 0;
  int32_t hit_car = -1;
  int32_t hit_countdown = 0;
  std::array<uint8_t, 3> hits{};  // toy kinds 10, 8, 9

  std::vector<uint32_t> scud_sound;  // 24-bit sound-board commands, oldest first
  std::vector<uint8_t> toy_kinds;    // per car slot
  bool mirrored = false;
  int32_t special_car_kind = -1;
  bool board_armed = false;
  uint16_t board_laps = 0xFFFF;
  uint64_t board_changed = 0;
  bool chosen = false;
  bool pit_follow = false;

  // The shell trace's nearest pass.
  float shell_nearest_d2 = 1e9f;
  int32_t shell_nearest_slot = -1;

  void step(Model3& board, const CourseBuilder& build_course);
  void override_inputs(Model3& board);

  bool installed() const { return install_record.installed; }
  bool racing(const Model3& board) const;
  bool at_course_select(const Model3& board) const;
  int special_car(const Model3& board) const;
  int player_toy_kind(const Model3& board) const;
  void lap_board(const Model3& board, int& laps_done, int& laps_total);

  // Parts of the step, callable on their own.
  void write_course_settings(Model3& board);
  void soften_ai_damage(Model3& board);
  void serve_box_exit(Model3& board);
  void follow_course_line(Model3& board);
  void run_items(Model3& board);

 private:
  void choose_course(Model3& board, const CourseBuilder& build_course, int mode);
  void forget_choice();  // no course wanted, no graft held
  void reset_items();
  // The bytes at a RAM address as they were before the writer first changed them.
  void logged_bytes(const Model3& board, uint32_t address, uint8_t* out, size_t length) const;
};

// What the game thread sets enabled to before each frame: the combined mode runs only on
// Daytona USA 2: Power Edition, with a course forced or the Scud courses switched on, and
// never in link play (phase 0 single).
bool special_enabled(const std::string& set_name, int forced_course, bool scud_courses_on, int link_phase);

// The computer cars' waiting countdowns, held short (slot 0, the player's, is left alone).
void hold_ai_counters(Model3& board);

bool race_over(const Model3& board);
uint32_t game_counter(const Model3& board);

// Sets a car's speed, scaling its velocity to match; a car slower than 0.01 is left alone.
void boost_car(Model3& board, uint32_t slot, float speed);
float read_ram_float(const Model3& board, uint32_t address);

}  // namespace m3
