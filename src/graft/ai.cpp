// The computer cars on a grafted course: their waiting countdowns held short, a share of
// their damage, the box exit line of a car leaving its box, and the player's car led along
// the pit line.
#include <algorithm>
#include <cmath>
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

}  // namespace

// The switches are read once, on the first call. A negative hold turns off both countdowns, the
// tail one too. Slot 0 is left alone.
void hold_ai_counters(Model3& board) {
  static const int hold = graft_switches().ai_hold;
  static const int tail = graft_switches().ai_tail;
  if (hold < 0) return;
  const Guest g(board.ram, board.crom);
  const bool run = g.byte(kCountdownsRun) != 0;
  // Cuts the countdown at offset count to the limit and runs it; at 0 the state ends.
  auto countdown = [&](uint32_t slot, uint32_t count, int limit, auto on_zero) {
    // The count is read as signed, so 0xFFFF is -1 and ends the state at once. The limit can only
    // lower it: with a limit of 30, a count of 200 becomes 30 and, while running, 29 is stored.
    int c = std::min<int>(int16_t(g.half(slot + count)), limit);
    if (run) {
      if (c <= 0) on_zero();
      else c--;
    }
    // Stored even while the countdowns are stopped, so the cap holds then too.
    scud_graft::ram_put16(board.ram, slot + count, uint16_t(c));
  };
  for (int i = 1; i < kCarCount; i++) {
    const uint32_t slot = car_slot(i);
    if (g.half(slot + car::kHoldState) == 4)
      countdown(slot, car::kHoldCount, hold, [&] { scud_graft::ram_put16(board.ram, slot + car::kHoldState, 0); });
    else if (g.half(slot + car::kTailState) == 3)
      countdown(slot, car::kTailCount, tail, [&] { scud_graft::ram_put16(board.ram, slot + car::kTailState, 0x03FF); });
  }
}

// damage_seen holds the damage as this method last left it, so e - d is what has been added since.
// Only that rise is scaled, and the hundredths left over wait in damage_carry. At 50 percent a
// rise from 10 to 15 gives f = 250, so 12 is stored and 50 carried; the next rise of 5 gives f =
// 300, a full 3.
void Special::soften_ai_damage(Model3& board) {
  static const int percent = graft_switches().ai_damage;
  const Guest g(board.ram, board.crom);
  if (percent >= 100 || g.byte(kDamageOff) != 0) return;
  const uint32_t player = g.word(kPlayerSlot);
  for (int i = 1; i < kCarCount; i++) {
    const uint32_t slot = car_slot(i);
    if (slot == player) continue;
    uint16_t d = damage_seen[i];
    const uint16_t e = g.half(slot + car::kDamage);
    if (d < e) {
      const int f = (e - d) * percent + damage_carry[i];
      d = uint16_t(d + f / 100);
      damage_carry[i] = uint16_t(f % 100);
      damage_seen[i] = d;
      scud_graft::ram_put16(board.ram, slot + car::kDamage, d);
      const uint8_t type = g.byte(slot + 5);
      if (type > 7) {
        const uint32_t a = g.word(kDamageTables + 4 * type);
        if (g.in_ram(a, 90)) {
          // The state is chosen again from the reduced damage, so that the two agree. The 0x40
          // flag overrides both thresholds.
          uint8_t state;
          if (g.byte(slot + 3) & 0x40) state = 3;
          else if (d < g.byte(a + 0x58)) state = 0;
          else if (d < g.byte(a + 0x59)) state = 1;
          else state = 2;
          scud_graft::ram_put8(board.ram, slot + car::kDamageState, state);
        }
      }
    } else {
      if (e < d) damage_carry[i] = 0;
      damage_seen[i] = e;
    }
  }
}

// There is one pair of line words for all slots, so the lowest slot that matches is served and the
// search stops.
void Special::serve_box_exit(Model3& board) {
  const Guest g(board.ram, board.crom);
  for (int i = 0; i < kCarCount; i++) {
    const uint32_t slot = car_slot(i);
    const uint8_t pit = g.byte(slot + car::kPitState), box = g.byte(slot + car::kBox);
    if (!(g.byte(slot + 1) & 1) || (pit != 4 && pit != 5) || box > 7) continue;
    scud_graft::ram_put32(board.ram, kBoxExitLine, graft.box_path_addresses[box]);
    scud_graft::ram_put32(board.ram, kBoxExitLine2, graft.box_path_addresses[box]);
    return;
  }
}

// pit_follow is a latch: it sets when the player is on a quad flagged 1 and stays set on other
// quads, until the end of the line or a game mode of 17 or less.
void Special::follow_course_line(Model3& board) {
  const Guest g(board.ram, board.crom);
  const std::vector<scud_graft::ExitPoint>& line = graft.exit_points;
  if (g.byte(kGameMode) <= 17 || line.size() < 2) {
    pit_follow = false;
    return;
  }
  const uint32_t p = g.word(kPlayerSlot);
  if (p <= kCarSlots - 1 || !g.in_ram(p, kCarSlotBytes)) return;
  const float x = g.f32(p + car::kX), z = g.f32(p + car::kZ);

  // The player's distance along the line, from the nearest point on it.
  float best = 1e30f, s = 0, along = 0;
  for (size_t i = 0; i + 1 < line.size(); i++) {
    const scud_graft::ExitPoint a = line[i], b = line[i + 1];
    const float dx = b.x - a.x, dz = b.z - a.z, len2 = dx * dx + dz * dz, len = std::sqrt(len2);
    float t = len2 > 0 ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - x, ez = a.z + t * dz - z, d2 = ex * ex + ez * ez;
    if (d2 < best) {
      best = d2;
      s = along + t * len;
    }
    along += len;
  }
  const float length = along;

  if (!pit_follow) {
    const uint32_t quad = g.word(p + car::kQuad);
    if (quad >= graft.lane_flags.size() || graft.lane_flags[quad] != 1) return;
    pit_follow = true;
  }
  if (s >= length - 1) {
    pit_follow = false;
    return;
  }

  // The point 12 units further on.
  float tx = line.back().x, tz = line.back().z;
  along = 0;
  for (size_t i = 0; i + 1 < line.size(); i++) {
    const scud_graft::ExitPoint a = line[i], b = line[i + 1];
    const float dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
    // With segments of 10 and s = 5, the goal of 17 falls in the second one at t = 0.7. Past the
    // end of the line the last point stays the target.
    if (len > 0 && along + len >= s + 12) {
      const float t = (s + 12 - along) / len;
      tx = a.x + t * dx;
      tz = a.z + t * dz;
      break;
    }
    along += len;
  }

  // The player's AI line and its point count.
  const uint32_t l = g.word(p + car::kLine);
  // The low half is a byte offset into 28-byte points: 84 becomes 21 words, then point 3.
  const uint32_t k = ((g.word(p + car::kLinePoint) & 0xFFFF) >> 2) / 7;
  const uint32_t table = g.word(kAiLines);
  uint32_t n = 0;
  bool found = false;
  for (uint32_t e = 0; e < 8 && !found; e++)
    if (g.word(table + 8 * e) == l) {
      n = g.word(table + 8 * e + 4);
      found = true;
    }
  if (!found || n < 1 || n > 4096) return;

  auto point = [&](uint32_t i, float& px, float& pz) {
    px = g.f32(l + 28 * i);
    pz = g.f32(l + 28 * i + 8);
  };
  uint32_t nearest = k % n;
  float nearest_d2 = 0;
  // Only 60 points from the current one onwards are tried, wrapping at the end, so on a longer
  // line a near point just behind is not chosen.
  for (uint32_t j = 0; j < 60; j++) {
    const uint32_t i = (k + j) % n;
    float px, pz;
    point(i, px, pz);
    const float d2 = (px - tx) * (px - tx) + (pz - tz) * (pz - tz);
    if (j == 0 || d2 < nearest_d2) {
      nearest = i;
      nearest_d2 = d2;
    }
  }
  float dx, dz, nx, nz;
  point(nearest, dx, dz);
  point((nearest + 1) % n, nx, nz);
  const float hx = nx - dx, hz = nz - dz, kk = std::sqrt(hx * hx + hz * hz);
  if (!(kk > 0)) return;
  // Signed distance of the target from the AI line, across its heading. With the heading along +z
  // and the target 3 further in x it is -3.
  scud_graft::ram_put_float(board.ram, p + car::kLateral, (tz - dz) * hx / kk - (hz / kk) * (tx - dx));
}

}  // namespace m3
