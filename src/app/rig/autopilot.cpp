// The test autopilot (--drive).
#include "app/rig/autopilot.h"

#include "app/rig/switches.h"
#include "board/games.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plat/open_file.h"
#include "scenery/switches.h"

namespace {

float as_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

using Layout = m3::AutopilotLayout;

// The sum is made in 64 bits so that an address such as 0xFFFFFFFE cannot wrap round to a small
// one and pass.
bool in_ram(const DriveBoardView& b, uint32_t a) { return uint64_t(a) + 4 <= b.ram.size(); }

// Writes the high byte first, as read_guest_u32 reads it, and checks no range: callers ask in_ram
// first.
void store_float(const DriveBoardView& b, uint32_t a, float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  b.ram[a] = uint8_t(w >> 24);
  b.ram[a + 1] = uint8_t(w >> 16);
  b.ram[a + 2] = uint8_t(w >> 8);
  b.ram[a + 3] = uint8_t(w);
}

float dist2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

}  // namespace

uint32_t read_guest_u32(const DriveBoardView& b, uint32_t a) {
  const uint8_t* p = nullptr;
  if (in_ram(b, a)) p = b.ram.data() + a;
  else if (a >= m3::kProgramRomBase && uint64_t(a - m3::kProgramRomBase) + 4 <= b.crom.size())
    p = b.crom.data() + (a - m3::kProgramRomBase);
  if (!p) return 0;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<std::pair<float, float>> parse_drive_via(const char* text) {
  std::vector<std::pair<float, float>> out;
  if (!text) return out;
  const char* p = text;
  for (;;) {
    float x, z;
    int n = 0;
    // %n is not counted in sscanf's result, so 2 means both numbers were read, and n is the length
    // to skip.
    if (std::sscanf(p, "%f,%f%n", &x, &z, &n) != 2) break;
    out.emplace_back(x, z);
    p += n;
    if (*p != ';') break;
    ++p;
  }
  return out;
}

AutoDriver::AutoDriver() {
  const RigSwitches& sw = rig_switches();
  sign = sw.drive_sign;
  gain = sw.drive_gain;
  offset = m3::scenery_switches().drive_offset;
  if (const char* push = sw.drive_push)
    push_set = std::sscanf(push, "%llu-%llu:%f", &push_from, &push_to, &push_amount) == 3;
  via = parse_drive_via(sw.drive_via);
  via_from = uint64_t(sw.drive_via_from);
  if (const char* log = sw.drive_log) log_ = plat::open_file(log, "w");
}

AutoDriver::~AutoDriver() {
  if (log_) std::fclose(log_);
}

// Takes the heading from the car's last two positions, picks a target on the line or among the
// waypoints, and turns the angle between them into the steering byte. The speed s is the distance
// moved since the last call, so the look-ahead depends on how often this is called.
void AutoDriver::step(const DriveBoardView& b) {
  const m3::GameProfile* game = m3::find_game(b.set_name);
  const m3::GameProfile& profile = game ? *game : m3::game(m3::GameId::DaytonaPowerEdition);
  const Layout& L = profile.autopilot;
  auto rf = [&](uint32_t a) { return as_float(read_guest_u32(b, a)); };

  if (push_set && b.frame >= push_from && b.frame <= push_to && in_ram(b, L.push)) {
    float v = rf(L.push);
    store_float(b, L.push, v + push_amount);
    // Three more floats are scaled by the same ratio: 2 pushed by 0.5 gives k = 1.25. The 0.1
    // keeps the division away from zero.
    if (profile.family == m3::GameFamily::Daytona && v > 0.1f) {
      float k = (v + push_amount) / v;
      for (uint32_t o : {68u, 72u, 76u})
        if (in_ram(b, L.push + o)) store_float(b, L.push + o, rf(L.push + o) * k);
    }
  }

  float x = rf(L.car + 28), z = rf(L.car + 36);
  float dx = x - last_x_, dz = z - last_z_;
  last_x_ = x;
  last_z_ = z;
  float s = std::sqrt(dx * dx + dz * dz);
  // A tiny step gives no sure direction and a huge one is a jump, so either leaves the old heading
  // standing.
  if (s > 0.02f && s < 20.0f) {
    heading_x_ = dx / s;
    heading_z_ = dz / s;
  }

  uint32_t U = read_guest_u32(b, L.line);
  uint32_t V = (read_guest_u32(b, L.point) & 0xFFFF) / 28;
  uint32_t W = read_guest_u32(b, L.table);
  // Stands when no table entry names this line; px and pz divide by count, so entries with n = 0
  // are passed over.
  uint32_t count = 192;
  if (W != 0)
    for (int e = 0; e < L.entries; ++e) {
      uint32_t ptr = read_guest_u32(b, W + 8 * e), n = read_guest_u32(b, W + 8 * e + 4);
      if (ptr == U && n >= 1 && n <= 4096) {
        count = n;
        break;
      }
    }
  auto px = [&](uint32_t i) { return rf(U + 28 * (i % count)); };
  auto pz = [&](uint32_t i) { return rf(U + 28 * (i % count) + 8); };

  uint32_t nearest = V;
  if (U != 0) {
    float best = 0;
    uint32_t window = std::min<uint32_t>(80, count);
    for (uint32_t i = 0; i < window; ++i) {
      uint32_t k = (V + i) % count;
      float d = dist2(px(k), pz(k), x, z);
      if (i == 0 || d < best) best = d, nearest = k;
    }
    // When the best point of the window is over 60 units away (3600 is squared), the whole line is
    // searched.
    if (best > 3600) {
      for (uint32_t k = 0; k < count; ++k) {
        float d = dist2(px(k), pz(k), x, z);
        if (d < best) best = d, nearest = k;
      }
    }
  }

  // The look-ahead grows with speed: at s = 1 the target is the first point at least 45 units
  // away, 2025 squared.
  float a = (25 * s + 20) * (25 * s + 20);
  float tx = 0, tz = 0;
  for (uint32_t i = nearest + 1; i <= nearest + 39; ++i) {
    tx = px(i);
    tz = pz(i);
    if (dist2(tx, tz, x, z) >= a) break;
  }
  if (!std::isfinite(tx)) tx = 0;
  if (!std::isfinite(tz)) tz = 0;

  // Moves the target square to the line: where the line runs along +z, an offset of 3 shifts it 3
  // towards -x.
  if (offset != 0) {
    float ldx = px(nearest + 2) - px(nearest + 1), ldz = pz(nearest + 2) - pz(nearest + 1);
    float len = std::sqrt(ldx * ldx + ldz * ldz);
    if (len > 0.01f) {
      tx -= float(ldz / len * offset);
      tz += float(ldx / len * offset);
    }
  }

  if (!via.empty() && b.frame >= via_from) {
    // An index of -1 waits for the car to come within 40 units of the first waypoint. After the
    // last one the racing line steers again, and the route is armed anew only once the car is over
    // 150 units from both ends.
    if (via_index_ < 0 && dist2(via[0].first, via[0].second, x, z) <= 40 * 40) via_index_ = 0;
    if (via_index_ >= 0) {
      while (via_index_ < int(via.size()) && dist2(via[via_index_].first, via[via_index_].second, x, z) <= 10 * 10)
        ++via_index_;
      if (via_index_ >= int(via.size())) {
        if (dist2(via.front().first, via.front().second, x, z) > 150 * 150 &&
            dist2(via.back().first, via.back().second, x, z) > 150 * 150)
          via_index_ = -1;
      } else {
        tx = via[via_index_].first;
        tz = via[via_index_].second;
      }
    }
  }

  float vx = tx - x, vz = tz - z;
  float vl = std::sqrt(vx * vx + vz * vz);
  if (vl > 0.01f) vx /= vl, vz /= vl;
  // Cross and dot product give the signed angle from heading to target. With sign 1 and gain 160,
  // 0.1 radians gives 144; straight ahead gives 128.
  double angle = std::atan2(heading_x_ * vz - heading_z_ * vx, heading_x_ * vx + heading_z_ * vz);
  double steer = std::trunc(sign * gain * angle + 128);
  // A car position that is not a number gives no angle (and a NaN has no byte): centred.
  b.inputs[5] = std::isnan(steer) ? 0x80 : uint8_t(std::clamp(steer, 0.0, 255.0));
  if (log_) {
    std::fprintf(log_, "%llu %u\n", (unsigned long long)b.frame, unsigned(b.inputs[5]));
    std::fflush(log_);
  }
}
