// The special cars' items on the super-beginner course, worked with the start button: the
// horn, the meow, the shell that halves the speed of the car it hits, and three boosts.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/model3.h"
#include "board/daytona_ram.h"
#include "graft/guest.h"
#include "graft/race_driver.h"
#include "graft/switches.h"

namespace m3 {

namespace {

using namespace daytona_ram;
using scud_graft::Guest;

constexpr uint32_t kBoostSound = 0xA01223, kShellSound = 0xA01226, kHitSound = 0xA01227;
constexpr uint32_t kHornSound = 0xA01218, kMeowSound = 0xA01170;
// A shell fired in frame 0 is dropped in frame 56, and the cooldown reaches 0 in frame 57, so one
// set of shell fields is enough.
constexpr int kBoostFrames = 171, kShellLife = 56, kRepeatFrames = 57;
// At the 216 km/h per unit used in the trace below, this is about 350 km/h.
constexpr float kTopBoostSpeed = 1.62f;
// Squared hit radius by toy kind (low four bits).
constexpr float kHitRadius2[16] = {25.0f, 1.0f,  6.25f, 2.25f, 4.0f, 4.0f, 4.0f, 4.0f,
                                   6.25f, 25.0f, 2.25f, 1.0f,  4.0f, 4.0f, 4.0f, 4.0f};

unsigned long long frame_of(const Model3& board) { return static_cast<unsigned long long>(board.frame); }

}  // namespace

float read_ram_float(const Model3& board, uint32_t address) {
  const Guest g(board.ram, board.crom);
  // The explicit RAM test matters because f32() alone would also read program ROM addresses.
  return g.in_ram(address, 4) ? g.f32(address) : 0.0f;
}

// Sets the speed and scales the three velocity parts by speed / v, so the direction of travel
// stays. With v 1.2 and speed 0.6 each part is halved. Below 0.01 nothing is done, which keeps the
// division away from zero. v is read before the write because the Guest sees RAM as it changes.
void boost_car(Model3& board, uint32_t slot, float speed) {
  const Guest g(board.ram, board.crom);
  const float v = g.f32(slot + car::kSpeed);
  if (v < 0.01f) return;
  scud_graft::ram_put_float(board.ram, slot + car::kSpeed, speed);
  for (uint32_t f : {car::kVx, car::kVy, car::kVz})
    scud_graft::ram_put_float(board.ram, slot + f, (g.f32(slot + f) * speed) / v);
}

void Special::reset_items() {
  start_held = false;
  boosts_left = 3;
  boost_frames = 0;
  shell_cooldown = 0;
  horn_timer = 0;
  shell_active = false;
  shell_position = {};
  shell_velocity = {};
  shell_age = 0;
  hit_car = -1;
  hit_countdown = 0;
  hits = {};
}

// Meant to run once per frame, as its timers count calls. Modes up to 13 refill everything through
// reset_items(), 14 keeps the items idle, and 15 to 17 let them work. Sounds are only queued in
// scud_sound here.
void Special::run_items(Model3& board) {
  const Guest g(board.ram, board.crom);
  const int mode = g.byte(kGameMode);
  // Stops what is running but keeps boosts_left and the shell cooldown. As start_held is cleared,
  // a button still down when play resumes counts as a new press.
  auto idle = [&] {
    start_held = false;
    shell_active = false;
    boost_frames = 0;
  };
  if (!installed() || graft.course != 4 || mode < 14 || mode > 17) {
    if (mode <= 13) reset_items();
    idle();
    return;
  }
  if (special_car_kind < 0 || g.byte(kDamageOff) != 0 || mode == 14) {
    idle();
    return;
  }
  static const bool trace = graft_switches().print_shell;
  // The button bit is active low: 0 means pressed.
  const bool held = !(board.inputs[0] & 0x10);
  const bool press = held && !start_held;
  start_held = held;
  const uint32_t p = g.word(kPlayerSlot);
  // The subtraction is unsigned, so a pointer below kCarSlots wraps to a huge value and one
  // comparison rejects both ends.
  if (p - kCarSlots > 0x27FFF) return;

  switch (special_car_kind) {
    case 3: {
      // A press during a running boost is ignored and uses none up.
      if (press && boost_frames == 0) {
        if (boosts_left <= 0) return;
        boost_frames = kBoostFrames;
        boosts_left--;
        scud_sound.push_back(kBoostSound);
        if (trace) std::fprintf(stderr, "special f%llu: boost, %d left\n", frame_of(board), boosts_left);
      }
      if (boost_frames <= 0) return;
      // The time runs down even in frames where the conditions below add no speed.
      boost_frames--;
      const float v = g.f32(p + car::kSpeed);
      // Each frame adds 0.0025, about 0.54 km/h, so a full boost of 171 frames contributes at most
      // 0.4275, about 92 km/h. A car already at the top speed or above is left alone, not slowed.
      if (board.inputs[6] > 31 && v > 0.05f && v < kTopBoostSpeed)
        boost_car(board, p, std::fmin(v + 0.0025f, kTopBoostSpeed));
      return;
    }
    case 2: {
      if (shell_cooldown > 0) shell_cooldown--;
      if (press && !shell_active && shell_cooldown == 0) {
        // The heading is a signed 16-bit angle with 65536 to the full turn: 0x4000 gives a quarter
        // turn, so s is 1 and c is 0. Forward is (-s, -c), hence the minus signs below.
        const float a = float(int16_t(g.half(p + car::kHeading))) * 6.28318530718f / 65536.0f;
        const float s = std::sin(a), c = std::cos(a);
        shell_active = true;
        shell_age = 0;
        shell_position = {g.f32(p + car::kX) - 0.5f * s, g.f32(p + car::kY) + 1.2f, g.f32(p + car::kZ) - 0.5f * c};
        // The car's own velocity is added, so the shell pulls away by 2.41 units a frame however
        // fast the car goes.
        shell_velocity = {g.f32(p + car::kVx) - 2.41f * s, 0.0f, g.f32(p + car::kVz) - 2.41f * c};
        shell_cooldown = kRepeatFrames;
        scud_sound.push_back(kShellSound);
        if (trace)
          std::fprintf(stderr, "special f%llu: shell from (%.1f, %.1f, %.1f) v (%.2f, %.2f)\n", frame_of(board),
                       shell_position[0], shell_position[1], shell_position[2], shell_velocity[0], shell_velocity[2]);
      }
      if (shell_active) {
        // The position moves before gravity is applied, so the first step is level. After 56 steps
        // the fall is 0.003 * (0 + 1 + ... + 55) = 4.62 units.
        for (int k = 0; k < 3; k++) shell_position[k] += shell_velocity[k];
        shell_velocity[1] -= 0.003f;
        shell_age++;
        // The nearest pass is kept for the trace output only and does not affect the hit test.
        if (shell_age == 1) {
          shell_nearest_d2 = 1e9f;
          shell_nearest_slot = -1;
        }
        if (shell_age > kShellLife) {
          shell_active = false;
          if (trace) std::fprintf(stderr, "special f%llu: shell gone\n", frame_of(board));
        } else {
          static const bool flat = graft_switches().hit_flat;
          // The first car in slot order that passes the test is hit, even if a later one is
          // closer.
          for (int i = 0; i < kCarCount; i++) {
            const uint32_t slot = car_slot(i);
            if (slot == p) continue;
            if (!(g.byte(slot) | g.byte(slot + 1) | g.byte(slot + 2) | g.byte(slot + 3))) continue;
            const float dx = g.f32(slot + car::kX) - shell_position[0], dz = g.f32(slot + car::kZ) - shell_position[2];
            const float d2 = dx * dx + dz * dz;
            if (d2 < shell_nearest_d2) {
              shell_nearest_d2 = d2;
              shell_nearest_slot = i;
            }
            // The kinds repeat over the slots when the list is shorter than the field. Without
            // kinds, or with the flat switch, the radius is 2 units (4.0 squared); kind 10 has
            // 2.25, so 1.5 units.
            const float r2 = flat || toy_kinds.empty() ? 4.0f : kHitRadius2[toy_kinds[i % toy_kinds.size()] & 15];
            // The distance is measured on the ground plane, with height checked apart at 3 units
            // either way. The negated tests let a NaN position miss.
            if (!(d2 <= r2) || !(std::fabs(g.f32(slot + car::kY) - shell_position[1]) <= 3.0f)) continue;
            shell_active = false;
            scud_graft::ram_put8(board.ram, slot, uint8_t(g.byte(slot) | 0x08));
            hit_car = i;
            // The countdown below already runs in this frame, so the speed is halved three frames
            // after the hit.
            hit_countdown = 4;
            if (!toy_kinds.empty()) {
              const uint8_t kind = toy_kinds[i % toy_kinds.size()];
              // Kinds 10, 8 and 9 count in hits[0], hits[1] and hits[2], each stopping at 99;
              // other kinds are not counted.
              const int counter = kind == 10 ? 0 : kind == 8 ? 1 : kind == 9 ? 2 : -1;
              if (counter >= 0 && hits[counter] < 99) hits[counter]++;
              if (trace)
                std::fprintf(stderr, "special f%llu: car %u is toy kind %x: hits %u %u %u\n", frame_of(board),
                             unsigned(i), unsigned(kind), unsigned(hits[0]), unsigned(hits[1]), unsigned(hits[2]));
            }
            scud_sound.push_back(kHitSound);
            if (trace)
              std::fprintf(stderr, "special f%llu: shell hit car %u at %.0f km/h, %.2f away\n", frame_of(board),
                           unsigned(i), g.f32(slot + car::kSpeed) * 216.0f, std::sqrt(d2));
            break;
          }
          if (trace && shell_active && board.frame % 10 == 0)
            std::fprintf(stderr, "special f%llu: shell at (%.1f, %.1f, %.1f), nearest pass so far %.1f (car %d)\n",
                         frame_of(board), shell_position[0], shell_position[1], shell_position[2],
                         std::sqrt(shell_nearest_d2), shell_nearest_slot);
        }
      }
      // Halves the speed the car has at this moment, not the one it had when hit: 1.2 becomes 0.6.
      // The shell cooldown outlasts the countdown, so a second hit cannot replace one still
      // pending.
      if (hit_car >= 0 && --hit_countdown <= 0) {
        const uint32_t slot = car_slot(hit_car);
        boost_car(board, slot, g.f32(slot + car::kSpeed) * 0.5f);
        hit_car = -1;
      }
      return;
    }
    case 0:
    case 1: {
      const uint32_t sound = special_car_kind == 0 ? kHornSound : kMeowSound;
      const char* name = special_car_kind == 0 ? "horn" : "meow";
      if (press) {
        scud_sound.push_back(sound);
        horn_timer = kRepeatFrames;
        // Holding the button counts the timer down from here, repeating the sound every 57 frames;
        // a new press restarts it at once.
        if (trace) std::fprintf(stderr, "special f%llu: %s%s\n", frame_of(board), name, "");
      } else if (held && --horn_timer <= 0) {
        scud_sound.push_back(sound);
        horn_timer = kRepeatFrames;
        if (trace) std::fprintf(stderr, "special f%llu: %s%s\n", frame_of(board), name, " (held)");
      }
      return;
    }
    default: return;
  }
}

}  // namespace m3
