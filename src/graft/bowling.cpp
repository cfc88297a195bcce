// The bowling game: phases of one ball, the score, the pins' rigid-body steps and the car
// lists.
#include "graft/bowling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "board/model3.h"
#include "board/daytona_ram.h"
#include "graft/guest.h"
#include "graft/switches.h"

namespace m3 {

namespace {

using V = std::array<float, 3>;
using namespace daytona_ram;

V operator+(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V operator-(V a, V b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V operator*(V a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(V a, V b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float length(V a) { return std::sqrt(dot(a, a)); }
V normalise(V a) {
  const float l = length(a);
  return l > 0 ? a * (1.0f / l) : a;
}
V load(const float* p) { return {p[0], p[1], p[2]}; }
void store(float* p, V v) { p[0] = v[0], p[1] = v[1], p[2] = v[2]; }
bool finite(V v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

struct Sphere {
  V centre;
  float radius;
};
// In the pin's own frame, with the foot at y = 0. The first three run up the axis and the last
// four ring the foot, touching y = 0 (0.45 - 0.45). The order matters: pins are tested against
// each other with the first three only.
constexpr Sphere kSpheres[7] = {{{0, 1.8f, 0}, 1.0f},       {{0, 3.7f, 0}, 1.2f},        {{0, 5.1f, 0}, 1.3f},
                                {{0.45f, 0.45f, 0}, 0.45f}, {{-0.45f, 0.45f, 0}, 0.45f}, {{0, 0.45f, 0.45f}, 0.45f},
                                {{0, 0.45f, -0.45f}, 0.45f}};
// simulate repeats this height as 2.6 when it works the position back, so the two must change
// together.
constexpr V kCentreOfMass = {0, 2.6f, 0};
constexpr float kSpots[10][2] = {{-132, 130}, {-130.5f, 140}, {-133.5f, 140}, {-129, 150},    {-132, 150},
                                 {-135, 150}, {-127.5f, 160}, {-130.5f, 160}, {-133.5f, 160}, {-136.5f, 160}};
constexpr float kRackX = -132, kRackZ = 145, kFloor = 0.3f;
constexpr float kSubstep = 0.004347826f;  // 1/230 s
constexpr float kFrameSeconds = 0.017391304f;
constexpr uint32_t kCelebrationNodes[6] = {0x37A56, 0x37A60, 0x37A4C, 0x379E8, 0x379FC, 0x379B6};
constexpr uint32_t kPinNode = 0x4A518;

V centre_of_mass(const BowlingPin& p) { return p.to_world(kCentreOfMass); }
V velocity_at(const BowlingPin& p, V point) {
  return load(p.velocity) + cross(load(p.spin), point - centre_of_mass(p));
}

}  // namespace

std::array<float, 3> BowlingPin::to_world(const std::array<float, 3>& l) const {
  return load(position) + load(axes) * l[0] + load(axes + 3) * l[1] + load(axes + 6) * l[2];
}

// In the pin's own axes the inertia is 4 about x and z and 0.6 about y, so v is split along the
// axes, each part divided by its inertia, and the parts added again.
std::array<float, 3> BowlingPin::apply_inverse_inertia(const std::array<float, 3>& v) const {
  const V x = load(axes), y = load(axes + 3), z = load(axes + 6);
  return x * (0.25f * dot(x, v)) + y * (dot(y, v) / 0.6f) + z * (0.25f * dot(z, v));
}

// The speed gained along u at r from a unit impulse along u: 1 for the pin's unit mass, plus the
// part that comes from turning. An impulse through the centre of mass turns nothing and gives 1.
float BowlingPin::impulse_mass(const std::array<float, 3>& r, const std::array<float, 3>& u) const {
  return 1.0f + dot(u, cross(apply_inverse_inertia(cross(r, u)), r));
}

void BowlingPin::apply_impulse(const std::array<float, 3>& r, const std::array<float, 3>& j) {
  store(velocity, load(velocity) + j);
  store(spin, load(spin) + apply_inverse_inertia(cross(r, j)));
}

// n must point from the other body towards this pin, and other is that body's velocity at the
// point. The normal and friction impulses come from the same relative velocity and are applied
// together.
void BowlingPin::contact(const std::array<float, 3>& point, const std::array<float, 3>& n,
                         const std::array<float, 3>& other, float restitution, float friction) {
  const V r = point - centre_of_mass(*this);
  const V w = load(velocity) + cross(load(spin), r) - other;
  const float vn = dot(n, w);
  if (!(vn < 0)) return;
  // Closing at 5 with restitution 0.2 through the centre of mass gives jn = 6, so the pin leaves
  // at 1.
  const float jn = -(1 + restitution) * vn / impulse_mass(r, n);
  V j = n * jn;
  const V wt = w - n * vn;
  const float lt = length(wt);
  if (lt > 0.0001f) {
    const V t = wt * (1.0f / lt);
    // The second bound is the impulse that just stops the sliding, so friction cannot reverse it.
    j = j - t * std::min(friction * jn, lt / impulse_mass(r, t));
  }
  apply_impulse(r, j);
}

// balls holds the pins felled by each ball in order. frame_out becomes 11 once the game is over,
// and rack_full_out tells whether the next rack is all ten pins. For 10, 3, 4 the strike scores 17
// and the next frame 7: 24 in all, frame 3, full rack.
int32_t bowling_score(const std::vector<int32_t>& balls, int32_t* frame_out, bool* rack_full_out) {
  int32_t frame = 1, score = 0;
  bool rack_full = false;
  const size_t n = balls.size();
  // A bonus ball not yet thrown counts 0, so the score grows when a later call finds it.
  auto ball = [&](size_t i) { return i < n ? balls[i] : 0; };
  size_t i = 0;
  for (;;) {
    if (i >= n) {
      rack_full = true;
      break;
    }
    const int32_t first = balls[i];
    if (first == 10 && frame < 10) {
      score += 10 + ball(i + 1) + ball(i + 2);
      frame++;
      i++;
      continue;
    }
    if (first == 10) {
      if (i + 1 >= n) {
        score += 10;
        rack_full = true;
      } else if (i + 2 >= n) {
        score += 10 + balls[i + 1];
        rack_full = balls[i + 1] == 10;
      } else {
        frame = 11;
        score += 10 + balls[i + 1] + balls[i + 2];
        rack_full = n - i - 1 == 2;
      }
      break;
    }
    if (i + 1 >= n) {
      score += first;
      rack_full = false;
      break;
    }
    const int32_t total = first + balls[i + 1];
    if (total < 10) {
      score += total;
      frame++;
      i += 2;
      if (frame == 11) {
        rack_full = true;
        break;
      }
      continue;
    }
    if (frame < 10) {
      score += 10 + ball(i + 2);
      frame++;
      i += 2;
      continue;
    }
    if (i + 2 < n) {
      frame = 11;
      score += 10 + balls[i + 2];
    } else {
      score += 10;
    }
    rack_full = true;
    break;
  }
  if (frame_out) *frame_out = frame;
  if (rack_full_out) *rack_full_out = rack_full;
  return score;
}

void Bowling::reset() {
  rack(true);
  phase = 0;
  phase_frames = 0;
  balls.clear();
  second_ball = last_down = last_left = last_result = 0;
  celebration = -1;
  last_car_valid = false;
}

// With full false, pins not standing are hidden and the others are set upright on their spots
// again. They hang at height 20, asleep, until phase 1 lowers them.
void Bowling::rack(bool full) {
  for (int i = 0; i < 10; i++) {
    BowlingPin& p = pins[i];
    if (!full && !p.standing) {
      p.present = 0;
      continue;
    }
    p = BowlingPin();
    store(p.position, {kSpots[i][0], 20, kSpots[i][1]});
    p.axes[0] = p.axes[4] = p.axes[8] = 1;
    p.standing = p.present = p.asleep = 1;
  }
}

bool Bowling::is_upright(int i) const {
  const BowlingPin& p = pins[i];
  const float dx = p.position[0] - kSpots[i][0], dz = p.position[2] - kSpots[i][1];
  // axes[4] is the vertical part of the pin's own up axis, the cosine of its tilt, so 0.85 allows
  // about 32 degrees. The pin must also be within 2 units of its spot; one that slid further
  // counts as down even if upright.
  return p.present && p.axes[4] > 0.85f && dx * dx + dz * dz < 4;
}

// Must run once a frame, as the car's speed is its movement divided by kFrameSeconds. The phases
// go 0 waiting, 1 lowering the pins, 2 ball in play, 3 showing the result, 4 raising the pins,
// then 0 again.
void Bowling::step(const Model3& board) {
  const scud_graft::Guest g(board.ram, board.crom);
  const uint32_t slot = car_slot(0);
  const V p = {g.f32(slot + car::kX), g.f32(slot + car::kY), g.f32(slot + car::kZ)};
  V v = {0, 0, 0};
  bool valid = false;
  if (last_car_valid) {
    v = (p - load(last_car)) * (1.0f / kFrameSeconds);
    // A jump faster than 300 units/s is a teleport; a car that is not a number is none.
    valid = finite(v) && dot(v, v) <= 90000;
    if (!valid) v = {0, 0, 0};
  }
  store(last_car, p);
  last_car_valid = finite(p);
  const float to_x = kRackX - p[0], to_z = kRackZ - p[2];
  const float dist = std::sqrt(to_x * to_x + to_z * to_z);
  const bool approaching = to_x * v[0] + to_z * v[2] > 0;

  const uint32_t f = ++phase_frames;
  auto enter = [&](int32_t next) {
    phase = next;
    phase_frames = 0;
  };
  switch (phase) {
    case 0: {
      int32_t frame;
      bowling_score(balls, &frame);
      // Frame 11 means the game is over, and phase 0 then holds until the balls are cleared.
      if (frame <= 10 && approaching && valid && dist < 110) {
        enter(1);
        celebration = -1;
      }
      break;
    }
    case 1: {
      const float m = std::min(f / 30.0f, 1.0f);
      // Fast at first, then slowing: at f = 15 m is 0.5 and the height 20 - 14.775 = 5.225; at 30
      // it is kFloor. A pin the car has already woken is left to simulate.
      for (BowlingPin& pin : pins)
        if (pin.present && pin.asleep) pin.position[1] = 20 - 19.7f * m * (2 - m);
      if (f > 29) {
        enter(2);
        if (graft_switches().bowling_knock)
          for (BowlingPin& pin : pins)
            if (pin.present) {
              pin.asleep = 0;
              pin.velocity[1] = 8;
              pin.velocity[2] = 30;
              pin.spin[0] = 6;
            }
      }
      break;
    }
    case 2: {
      bool awake = false;
      for (const BowlingPin& pin : pins) awake |= pin.present && !pin.asleep;
      // The ball ends at step 346 at the latest, or after step 60 once the car is more than 60
      // away and not approaching and the pins are at rest.
      if (f > 345 || (!approaching && dist > 60 && f > 60 && !awake)) {
        int32_t stood = 0, down = 0;
        for (int i = 0; i < 10; i++) {
          const bool up = is_upright(i);
          // Only pins that stood before this ball count, so a second ball is not credited with the
          // first one's pins.
          if (pins[i].standing) {
            stood++;
            if (!up) down++;
          }
          pins[i].standing = pins[i].standing && up;
        }
        balls.push_back(down);
        last_down = down;
        last_left = stood - down;
        // Result codes: 1 all ten on the first ball, 2 the rest cleared by the second, 3 some
        // down, 4 none on the first, 5 none on the second.
        if (second_ball) last_result = stood - down == 0 ? 2 : down == 0 ? 5 : 3;
        else if (down == 10) last_result = 1, celebration = 0;
        else last_result = down == 0 ? 4 : 3;
        if (graft_switches().print_bowling)
          std::fprintf(stderr, "bowling frame %llu: ball %zu, %d down, %d left\n",
                       static_cast<unsigned long long>(board.frame), balls.size(), down, stood - down);
        enter(3);
      }
      break;
    }
    case 3:
      if (f > 115) enter(4);
      break;
    case 4: {
      const float m = std::min(f / 30.0f, 1.0f);
      for (BowlingPin& pin : pins) {
        if (pin.standing) {
          pin.asleep = 1;
          // The reverse of phase 1, slow at first. Sleep is set anew each step, so gravity does
          // not pull the pin back.
          pin.position[1] = kFloor + 19.7f * m * m;
        } else {
          pin.present = 0;
        }
      }
      if (f > 29) {
        bool full;
        bowling_score(balls, nullptr, &full);
        second_ball = !full;
        rack(full);
        enter(0);
      }
      break;
    }
  }
  if (celebration >= 0 && ++celebration > 1430) celebration = -1;

  simulate(p, v, valid);

  static const int every = graft_switches().print_bowling_every;
  if (every >= 2 && board.frame % unsigned(every) == 0) {
    int awake = 0, upright = 0;
    for (int i = 0; i < 10; i++) {
      awake += pins[i].present && !pins[i].asleep;
      upright += is_upright(i);
    }
    const BowlingPin& p0 = pins[0];
    std::fprintf(stderr,
                 "bowling f%llu: car %.1f %.1f %.1f v %.0f %.0f %.0f dist %.1f phase %d t %u, awake %d upright %d, "
                 "pin0 %.1f %.1f %.1f v %.0f %.0f %.0f w %.1f %.1f %.1f\n",
                 static_cast<unsigned long long>(board.frame), p[0], p[1], p[2], v[0], v[1], v[2], dist, phase,
                 phase_frames, awake, upright, p0.position[0], p0.position[1], p0.position[2], p0.velocity[0],
                 p0.velocity[1], p0.velocity[2], p0.spin[0], p0.spin[1], p0.spin[2]);
  }
}

void Bowling::simulate(const std::array<float, 3>& car, const std::array<float, 3>& cv, bool car_valid) {
  const float h = std::sqrt(cv[0] * cv[0] + cv[2] * cv[2]);
  const float hx = h > 1 ? cv[0] / h : 0, hz = h > 1 ? cv[2] / h : 1;
  for (int sub = 0; sub < 4; sub++) {
    for (BowlingPin& pin : pins) {
      if (!pin.present) continue;
      if (car_valid)
        for (float o : {-1.6f, 0.0f, 1.6f}) {
          // The car is three spheres of radius 1.2, spaced 1.6 along its heading and 1 above its
          // position. It stays put through the four passes.
          const V q = {car[0] + hx * o, car[1] + 1, car[2] + hz * o};
          for (const Sphere& s : kSpheres) {
            const V c = pin.to_world(s.centre), d = c - q;
            const float dist = length(d), pen = s.radius + 1.2f - dist;
            if (pen <= 0 || dist < 0.0001f) continue;
            pin.asleep = 0;
            // Given an upward part of at least 0.15 before normalising, so that a hit lifts the
            // pin instead of pressing it into the floor.
            const V n = normalise({d[0] / dist, std::max(d[1] / dist, 0.15f), d[2] / dist});
            pin.contact(c - n * s.radius, n, cv, 0.4f, 0.1f);
            const float push = 1.1f * dot(n, cv), own = dot(n, load(pin.velocity));
            // Along n the pin leaves at 1.1 times the car's speed or more: 50 gives at least 55,
            // so the pin draws ahead.
            if (push > own) store(pin.velocity, load(pin.velocity) + n * (push - own));
            pin.velocity[1] = std::max(0.12f * h, pin.velocity[1]);
            store(pin.position, load(pin.position) + n * pen);
          }
        }
      if (pin.asleep) continue;
      pin.velocity[1] -= 0.17391303f;
      store(pin.position, load(pin.position) + load(pin.velocity) * kSubstep);
      // Taken before the axes turn: the pin turns about its centre of mass, so the position at its
      // foot is worked back from this point below.
      const V com = centre_of_mass(pin);
      for (int a = 0; a < 3; a++)
        store(pin.axes + 3 * a, load(pin.axes + 3 * a) + cross(load(pin.spin), load(pin.axes + 3 * a)) * kSubstep);
      // The small-step turn stretches and skews the axes, so they are made square again: y keeps
      // its direction, and x and z are rebuilt around it. Otherwise the error would grow from step
      // to step.
      const V y = normalise(load(pin.axes + 3)), x = normalise(cross(y, load(pin.axes + 6))), z = cross(x, y);
      store(pin.axes, x);
      store(pin.axes + 3, y);
      store(pin.axes + 6, z);
      store(pin.position, com - y * 2.6f);
      float deepest = 0;
      for (const Sphere& s : kSpheres) {
        const V c = pin.to_world(s.centre);
        const float depth = kFloor - (c[1] - s.radius);
        if (depth > 0) {
          pin.contact({c[0], c[1] - s.radius, c[2]}, {0, 1, 0}, {0, 0, 0}, 0.2f, 0.5f);
          // The pin is raised once by the deepest overlap; adding up those of several foot spheres
          // would lift it clear of the floor.
          deepest = std::max(deepest, depth);
        }
      }
      pin.position[1] += deepest;
      const float keep_v = deepest > 0 ? 0.995f : 0.999f, keep_w = deepest > 0 ? 0.98f : 0.995f;
      store(pin.velocity, load(pin.velocity) * keep_v);
      store(pin.spin, load(pin.spin) * keep_w);
    }
    for (int i = 0; i < 10; i++)
      for (int j = i + 1; j < 10; j++) {
        BowlingPin &a = pins[i], &b = pins[j];
        if (!a.present || !b.present || (a.asleep && b.asleep)) continue;
        const float bx = a.position[0] - b.position[0], bz = a.position[2] - b.position[2];
        // A pin reaches at most 5.1 + 1.3 = 6.4 from its foot, so two pins more than 14 apart
        // cannot touch.
        if (bx * bx + bz * bz > 196) continue;
        for (int sa = 0; sa < 3; sa++)
          for (int sb = 0; sb < 3; sb++) {
            const V pa = a.to_world(kSpheres[sa].centre), pb = b.to_world(kSpheres[sb].centre), d = pa - pb;
            const float dist = length(d), pen = kSpheres[sa].radius + kSpheres[sb].radius - dist;
            if (!(pen > 0) || dist < 0.0001f) continue;
            a.asleep = b.asleep = 0;
            const V n = d * (1.0f / dist), q = pb + n * kSpheres[sb].radius;
            const V before = load(a.velocity);
            a.contact(q, n, velocity_at(b, q), 0.3f, 0.2f);
            const V change = load(a.velocity) - before;
            // contact treats b as immovable, so a keeps half of its change in velocity and b gets
            // the other half reversed: a change of 6 becomes 3 and -3, and their total momentum
            // stays as it was.
            store(a.velocity, before + change * 0.5f);
            b.apply_impulse(q - centre_of_mass(b), change * -0.5f);
            store(a.position, load(a.position) + n * (pen / 2));
            store(b.position, load(b.position) - n * (pen / 2));
          }
      }
  }
  for (BowlingPin& pin : pins) {
    if (!pin.present || pin.asleep) continue;
    // More than 30 below the floor, or 120 from the rack's centre along x or z, the pin is taken
    // out, and is_upright then counts it as down.
    if (pin.position[1] < -29.7f || std::fabs(pin.position[0] - kRackX) > 120 ||
        std::fabs(pin.position[2] - kRackZ) > 120) {
      pin.present = 0;
      continue;
    }
    const V v = load(pin.velocity), w = load(pin.spin);
    if (dot(v, v) < 0.09f && dot(w, w) < 0.09f) {
      // Both speeds must stay below 0.3 for 31 frames running, so a pin that is slow only for a
      // moment, as at the top of a swing, is not frozen.
      if (++pin.rest_frames > 30) {
        pin.asleep = 1;
        store(pin.velocity, {0, 0, 0});
        store(pin.spin, {0, 0, 0});
      }
    } else {
      pin.rest_frames = 0;
    }
  }
}

// While the ball is in play the mask follows the pins as they fall; in the other phases it shows
// the standing flags as last settled. The result fields are filled only in phase 3.
BowlingStatus Bowling::status() const {
  BowlingStatus s;
  s.active = phase != 0;
  for (int i = 0; i < 10; i++)
    if (pins[i].standing && pins[i].present && (phase != 2 || is_upright(i))) s.standing_mask |= uint16_t(1u << i);
  if (phase == 3) {
    s.result = last_result;
    s.pins_left = last_left;
    s.result_frames = int32_t(phase_frames);
  }
  s.score = bowling_score(balls, &s.frame);
  s.picture = picture;
  return s;
}

void Bowling::add_models(std::vector<SceneObject>& out) const {
  if (celebration >= 0) {
    // One bounce lasts 55 steps, and b * (1 - b) peaks at 0.25, so the height goes from 5 to about
    // 14.8 and back.
    const float b = float(celebration % 55) / 55.0f, height = 5 + 39.2f * b * (1 - b);
    const float angle = (celebration / 55) % 2 ? 6.28318530718f * b : 0.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 6; i++) {
      SceneObject o{};
      o.node = kCelebrationNodes[i];
      const float m[12] = {2 * c, 0, -2 * s, 0, 2, 0, 2 * s, 0, 2 * c, -126.0f - 3 * i, height, 150};
      std::copy(m, m + 12, o.matrix);
      out.push_back(o);
    }
  }
  for (const BowlingPin& p : pins) {
    if (!p.present) continue;
    SceneObject o{};
    o.node = kPinNode;
    std::copy(p.axes, p.axes + 9, o.matrix);
    std::copy(p.position, p.position + 3, o.matrix + 9);
    out.push_back(o);
  }
}

namespace {

// Readings of up to 40 slots, values per slot from read; previous becomes them.
template <class Read>
void read_slots(const Model3& board, std::vector<float>& now, unsigned count, unsigned per_slot, Read read) {
  const scud_graft::Guest g(board.ram, board.crom);
  const unsigned n = std::min(count, 40u);
  now.resize(size_t(n) * per_slot);
  for (unsigned i = 0; i < n; i++) read(g, car_slot(int(i)), now.data() + size_t(i) * per_slot);
}

}  // namespace

void read_car_positions(const Model3& board, std::vector<ToyCar>& out, std::vector<float>& previous, unsigned count) {
  std::vector<float> now;
  read_slots(board, now, count, 3, [](const scud_graft::Guest& g, uint32_t slot, float* v) {
    v[0] = g.in_ram(slot + car::kX, 4) ? g.f32(slot + car::kX) : 0;
    v[1] = g.in_ram(slot + car::kY, 4) ? g.f32(slot + car::kY) : 0;
    v[2] = g.in_ram(slot + car::kZ, 4) ? g.f32(slot + car::kZ) : 0;
  });
  // On the first call or after a change of count there is nothing to compare with, so the cars
  // appear unmoved.
  if (previous.size() != now.size()) previous = now;
  out.resize(now.size() / 3);
  for (size_t i = 0; i < out.size(); i++)
    out[i] =
        ToyCar{now[3 * i], now[3 * i + 1], now[3 * i + 2], previous[3 * i], previous[3 * i + 1], previous[3 * i + 2]};
  previous = std::move(now);
}

// A lift reads as 0 while its kLiftOn half is 0. out alternates the current and previous value of
// each slot.
void read_car_lifts(const Model3& board, std::vector<float>& out, std::vector<float>& previous, unsigned count) {
  std::vector<float> now;
  read_slots(board, now, count, 1, [](const scud_graft::Guest& g, uint32_t slot, float* v) {
    v[0] = g.in_ram(slot + car::kLift, 4) && g.half(slot + car::kLiftOn) != 0 ? g.f32(slot + car::kLift) : 0;
  });
  if (previous.size() != now.size()) previous = now;
  out.resize(now.size() * 2);
  for (size_t i = 0; i < now.size(); i++) {
    out[2 * i] = now[i];
    out[2 * i + 1] = previous[i];
  }
  previous = std::move(now);
}

}  // namespace m3
