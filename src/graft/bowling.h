#pragma once
// The bowling game of the super-beginner course: the player's car is the ball, ten pins
// stand at a fixed spot of the course as rigid bodies (seven spheres each) against the car,
// the ground and each other, and a ten-pin game of up to ten frames is scored. Also the two
// readers that fill the scene's toy-car lists from the game's car slots. Game thread only;
// the picture thread sees the game only through a copied BowlingStatus.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "real3d/scene.h"

namespace m3 {

class Model3;

using Picture = std::vector<uint32_t>;

// What the overlay draws (filled by Bowling::status and then by the game thread).
struct BowlingStatus {
  bool active = false;
  uint16_t standing_mask = 0;
  int32_t result = 0;  // 1 strike, 2 spare, 3 pins left, 4 gutter, 5 miss; shown in phase 3 only
  int32_t pins_left = 0;
  int32_t result_frames = 0;
  int32_t score = 0;
  int32_t frame = 1;  // 11 once the game is over
  std::shared_ptr<const Picture> picture;
  bool mirrored = false;
  bool board_shown = false;
  std::array<uint8_t, 3> board_numbers{};
  std::shared_ptr<const Picture> board_picture;
};

struct BowlingPin {
  float position[3] = {};  // base point, the local origin
  float axes[9] = {};      // local X, Y (the long axis), Z in world coordinates
  float velocity[3] = {};
  float spin[3] = {};      // radians per second
  uint8_t standing = 0;    // stood at its spot when the last ball was counted
  uint8_t present = 0;
  uint8_t asleep = 0;
  int32_t rest_frames = 0;

  std::array<float, 3> to_world(const std::array<float, 3>& local) const;
  std::array<float, 3> apply_inverse_inertia(const std::array<float, 3>& v) const;
  float impulse_mass(const std::array<float, 3>& r, const std::array<float, 3>& direction) const;
  void apply_impulse(const std::array<float, 3>& r, const std::array<float, 3>& impulse);
  // An impulse at a world point that stops the point moving into the normal (with
  // restitution), less friction along the surface; nothing when it already moves apart.
  void contact(const std::array<float, 3>& point, const std::array<float, 3>& normal,
               const std::array<float, 3>& other_velocity, float restitution, float friction);
};

class Bowling {
 public:
  std::shared_ptr<const Picture> picture;
  std::array<BowlingPin, 10> pins;
  int32_t phase = 0;  // 0 waiting, 1 lowering, 2 rolling, 3 result, 4 re-rack
  uint32_t phase_frames = 0;
  std::vector<int32_t> balls;
  int32_t second_ball = 0;
  int32_t last_down = 0, last_left = 0, last_result = 0;
  int32_t celebration = -1;
  float last_car[3] = {};
  bool last_car_valid = false;

  Bowling() { reset(); }
  void reset();
  void rack(bool full);
  void step(const Model3& board);
  bool is_upright(int pin) const;
  BowlingStatus status() const;
  void add_models(std::vector<SceneObject>& out) const;
  // Four substeps of the pins against the car (when valid), the ground and each other.
  void simulate(const std::array<float, 3>& car, const std::array<float, 3>& car_velocity, bool car_valid);
};

int32_t bowling_score(const std::vector<int32_t>& balls, int32_t* frame = nullptr, bool* rack_full = nullptr);

// Per car slot (up to count, at most 40) the position now and at the previous call; previous
// is the caller's memory between calls (taken as the readings when its length differs).
void read_car_positions(const Model3& board, std::vector<ToyCar>& out, std::vector<float>& previous, unsigned count);
// Per car slot two floats: the lift now (0 unless switched on in the slot) and at the previous call.
void read_car_lifts(const Model3& board, std::vector<float>& out, std::vector<float>& previous, unsigned count);

}  // namespace m3
