// The test autopilot in a closed loop with a board: the synthetic set's toy course at the
// games' places, driven frame by frame as the game thread drives it (inputs, autopilot step,
// frame). The M3_DRIVE_ variables are read once per process: one case per setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/rig/autopilot.h"
#include "board/games.h"
#include "board/model3.h"
#include "plat/env.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

constexpr uint64_t kStartFrames[2] = {65, 67};  // START held (the attract mode is on by then)

struct Sample {
  uint64_t frame;  // the board frame after which it was taken
  float x, z, speed;
};

// Where a point lies against the closed line: its distance and the side, positive on the
// left of the direction of travel (where a positive M3_DRIVE_OFFSET puts the car).
struct Line {
  std::vector<std::pair<float, float>> points;
  double signed_distance(float x, float z) const {
    double best = 1e30, side = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      auto [ax, az] = points[i];
      auto [bx, bz] = points[(i + 1) % points.size()];
      double dx = bx - ax, dz = bz - az, l2 = dx * dx + dz * dz;
      double t = std::clamp(((x - ax) * dx + (z - az) * dz) / l2, 0.0, 1.0);
      double cx = ax + t * dx, cz = az + t * dz, d = std::hypot(x - cx, z - cz);
      if (d < best) best = d, side = ((x - cx) * -dz + (z - cz) * dx) / std::sqrt(l2);
    }
    return side < 0 ? -best : best;
  }
};

class AutopilotBoard : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::unique_ptr<m3::Model3> b;
  const m3::AutopilotLayout* places = nullptr;

  void boot(const synth::Variant& v) {
    std::string error;
    const std::string folder = scratch.path + "/" + v.set;
    ASSERT_TRUE(synth::write_data_folder(folder, v, error)) << error;
    b = std::make_unique<m3::Model3>();
    ASSERT_TRUE(b->load_roms(folder, error)) << error;
    b->reset();
    b->sound_threaded = 0;
    places = &m3::find_game(v.set)->autopilot;
  }
  void boot_quiet(synth::Variant v) {
    v.sound_plays = false;
    boot(v);
  }
  float real(uint32_t a) {
    uint32_t w = b->read32(a);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // Runs the board to frame `until`, pressing START once; the driver steers when given.
  // Samples the car after every frame of the race.
  std::vector<Sample> drive(AutoDriver* driver, uint64_t until) {
    std::vector<Sample> out;
    const m3::GameProfile& game = *m3::find_game(b->set_name);
    while (b->frame < until) {
      const bool start = b->frame >= kStartFrames[0] && b->frame <= kStartFrames[1];
      b->inputs[0] = start ? uint8_t(~0x10) : 0xFF;
      if (driver) driver->step(DriveBoardView{b->set_name, b->ram, b->crom, b->frame, b->inputs});
      b->run_frame();
      b->audio.clear();
      if (m3::in_race(game, b->ram[game.mode_byte]))
        out.push_back({b->frame, real(places->car + 28), real(places->car + 36), real(places->push)});
    }
    return out;
  }
  // The line the autopilot follows, read the way it reads it.
  Line line() {
    Line l;
    const uint32_t table = b->read32(places->table), at = b->read32(table), count = b->read32(table + 4);
    EXPECT_EQ(b->read32(places->line), at);
    for (uint32_t i = 0; i < count; ++i) l.points.emplace_back(real(at + 28 * i), real(at + 28 * i + 8));
    return l;
  }
};

struct Spread {
  double max = 0, mean = 0, mean_signed = 0;
};
Spread spread(const Line& l, const std::vector<Sample>& s) {
  Spread out;
  for (const Sample& p : s) {
    double d = l.signed_distance(p.x, p.z);
    out.max = std::max(out.max, std::fabs(d));
    out.mean += std::fabs(d) / double(s.size());
    out.mean_signed += d / double(s.size());
  }
  return out;
}

// Laps: how often the car passed the start's corner (0, 0) heading up the first edge.
int laps(const std::vector<Sample>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += s[i - 1].z < 100 && s[i].z >= 100 && std::fabs(s[i].x) < 30;
  return n;
}

// 3,000 frames of a race: near the line all the way round, lap after lap; without the
// autopilot the car runs straight off it.
TEST_F(AutopilotBoard, KeepsTheCarNearTheLine) {
  boot_quiet(synth::step21());
  AutoDriver driver;
  std::vector<Sample> s = drive(&driver, 3000 + kStartFrames[1] + 2);
  ASSERT_GE(s.size(), 3000u);
  const Line l = line();
  ASSERT_GT(l.points.size(), 100u);
  Spread d = spread(l, s);
  EXPECT_LT(d.max, 12.0);
  EXPECT_LT(d.mean, 4.0);
  EXPECT_GE(laps(s), 3);  // about 880 units a lap at 1 unit a frame

  boot_quiet(synth::step21());
  std::vector<Sample> alone = drive(nullptr, 1000);
  ASSERT_FALSE(alone.empty());
  EXPECT_GT(std::fabs(l.signed_distance(alone.back().x, alone.back().z)), 500.0);
}

// M3_DRIVE_OFFSET moves the target across the line: the car's mean distance moves with it.
class AutopilotOffset : public AutopilotBoard, public testing::WithParamInterface<int> {};

TEST_P(AutopilotOffset, ShiftsTheMeanDistance) {
  const int offset = GetParam();
  plat::env_put("M3_DRIVE_OFFSET", std::to_string(offset).c_str());
  AutoDriver shifted;
  ASSERT_EQ(shifted.offset, double(offset));
  AutoDriver plain;
  plain.offset = 0;
  boot_quiet(synth::step21());
  const Spread with = spread(line(), drive(&shifted, 3000));
  boot_quiet(synth::step21());
  const Spread without = spread(line(), drive(&plain, 3000));
  EXPECT_NEAR(with.mean_signed - without.mean_signed, offset, 0.2 * std::abs(offset))
      << with.mean_signed << " against " << without.mean_signed;
}

INSTANTIATE_TEST_SUITE_P(Sides, AutopilotOffset, testing::Values(10, -10),
                         [](const testing::TestParamInfo<int>& i) { return i.param < 0 ? "Right" : "Left"; });

// With M3_DRIVE_VIA 10,20;30,40 the car heads for (10, 20) once within 40 of it, then for
// (30, 40) (30 units off the line), then follows the line again; the next lap the route is
// armed again.
TEST_F(AutopilotBoard, WaypointsLeadOffTheLineAndBack) {
  plat::env_put("M3_DRIVE_VIA", "10,20;30,40");
  AutoDriver driver;
  ASSERT_EQ(driver.via.size(), 2u);
  boot_quiet(synth::step21());
  std::vector<Sample> s = drive(&driver, 2200);
  const Line l = line();
  std::vector<std::pair<int, uint64_t>> visits;  // waypoint, frame; each visit once
  for (const Sample& p : s)
    for (int w = 0; w < 2; ++w) {
      const double dx = p.x - driver.via[w].first, dz = p.z - driver.via[w].second;
      if (std::hypot(dx, dz) <= 10 && (visits.empty() || visits.back().first != w)) visits.push_back({w, p.frame});
    }
  ASSERT_GE(visits.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(visits[i].first, int(i % 2)) << i;
  EXPECT_GT(visits[2].second, visits[1].second + 500);  // a lap later
  // Away from the waypoints the car is back on the line.
  double farthest = 0;
  for (const Sample& p : s)
    if (p.frame > visits[1].second + 100 && p.frame < visits[2].second - 100)
      farthest = std::max(farthest, std::fabs(l.signed_distance(p.x, p.z)));
  EXPECT_LT(farthest, 12.0);
}

// M3_DRIVE_PUSH adds to the speed float over its frames; the car then keeps the new speed.
TEST_F(AutopilotBoard, PushRaisesTheSpeed) {
  plat::env_put("M3_DRIVE_PUSH", "200-209:0.1");
  AutoDriver driver;
  ASSERT_TRUE(driver.push_set);
  boot_quiet(synth::step21());
  std::vector<Sample> s = drive(&driver, 400);
  auto at = [&](uint64_t frame) {
    return *std::find_if(s.begin(), s.end(), [&](const Sample& p) { return p.frame == frame; });
  };
  EXPECT_EQ(at(199).speed, 1.0f);
  EXPECT_NEAR(at(201).speed, 1.1f, 1e-4);  // the program keeps it in 16.16
  EXPECT_NEAR(at(210).speed, 2.0f, 5e-4);
  EXPECT_EQ(at(399).speed, at(210).speed);
  const Sample a = at(150), b2 = at(160), c = at(300), d = at(310);
  EXPECT_NEAR(std::hypot(b2.x - a.x, b2.z - a.z), 10.0, 0.5);
  EXPECT_NEAR(std::hypot(d.x - c.x, d.z - c.z), 20.0, 1.0);
}

// Scud Race Plus's places on the step 1.5 board.
TEST_F(AutopilotBoard, KeepsTheCarNearTheLineOnScudPlaces) {
  boot_quiet(synth::step15());
  ASSERT_EQ(b->set_name, "scudplus");
  AutoDriver driver;
  std::vector<Sample> s = drive(&driver, 1500);
  ASSERT_GE(s.size(), 1400u);
  Spread d = spread(line(), s);
  EXPECT_LT(d.max, 12.0);
  EXPECT_LT(d.mean, 4.0);
  EXPECT_GE(laps(s), 1);
}

}  // namespace
