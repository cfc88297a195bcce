// Whole recordings of the synthetic racing course under the presets unchanged: the dome, course
// 0 with its bake, course 4 with its special-car runs, and the course's failure switches.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"
#include "scenery/source.h"
#include "scenery/toys.h"
#include "support/temp_dir.h"
#include "synthetic_set/synthetic_set.h"

namespace {

class CourseRecord : public testing::Test {
 protected:
  test_support::TempDir scratch;
  std::string pack_path = scratch / "cache/pack.bin";
  std::string error;
  std::vector<float> progress;
  std::unique_ptr<m3::DomePack> pack = std::make_unique<m3::DomePack>();

  std::string make_set(const std::string& set, uint32_t faults = 0) {
    synth::Variant v = set == "scudplus" ? synth::step15() : synth::step21();
    v.set = set;
    v.sound_plays = false;
    v.course = true;
    v.course_faults = faults;
    const std::string folder = scratch / set;
    std::string e;
    EXPECT_TRUE(synth::write_data_folder(folder, v, e)) << e;
    return folder;
  }
  bool record(const std::string& folder, const m3::ScenerySource& s) {
    return m3::make_scenery_pack(folder, s, pack_path, error, [this](float f) { progress.push_back(f); });
  }
  void load(const std::string& folder) { ASSERT_TRUE(pack->load(pack_path, folder + "/vrom.bin", error)) << error; }
  size_t parts_of(int kind) const { return pack->toy_starts[size_t(kind) + 1] - pack->toy_starts[size_t(kind)]; }
};

}  // namespace

TEST_F(CourseRecord, TheDome) {
  const std::string folder = make_set("daytona2");
  const m3::ScenerySource s = m3::dome_scenery_source();
  ASSERT_TRUE(record(folder, s)) << error;
  // Progress at 0, every 100 frames, and 1 after the save.
  ASSERT_EQ(progress.size(), size_t((s.last_frame + 99) / 100) + 1);
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_FLOAT_EQ(progress[1], 100.0f / float(s.last_frame));
  EXPECT_EQ(progress.back(), 1.0f);
  load(folder);
  EXPECT_GE(pack->sample_count(), 1000u);
  EXPECT_GE(pack->first_moving, 500u);
  // Arrays 10 to 29 empty.
  EXPECT_TRUE(pack->moving_nodes.empty());
  EXPECT_TRUE(pack->moving_starts.empty());
  EXPECT_TRUE(pack->moving_lists.empty());
  EXPECT_TRUE(pack->moving_flags.empty());
  EXPECT_TRUE(pack->tile_picture.empty());
  EXPECT_TRUE(pack->track_starts.empty());
  EXPECT_TRUE(pack->track_nodes.empty());
  EXPECT_TRUE(pack->toy_starts.empty());
  EXPECT_TRUE(pack->toy_nodes.empty());
  EXPECT_TRUE(pack->toy_kind_of_car.empty());
  EXPECT_TRUE(pack->probes.empty());
  EXPECT_TRUE(pack->light_records.empty());
  EXPECT_TRUE(pack->light_starts.empty());
  EXPECT_TRUE(pack->sky.empty());
  EXPECT_TRUE(pack->toy_kind_flags.empty());
  EXPECT_TRUE(pack->toy_kind_points.empty());
  EXPECT_TRUE(pack->hit_art.empty());
}

TEST_F(CourseRecord, CourseZeroIsSampledAndBaked) {
  const std::string folder = make_set("scudplus");
  ASSERT_TRUE(record(folder, m3::scud_course_source(0))) << error;
  load(folder);
  const size_t b = pack->sample_count();
  EXPECT_GE(b, 1000u);
  EXPECT_GE(pack->first_moving, 500u);
  // Baked: probes per sample and light records per item.
  EXPECT_EQ(pack->probes.size(), 25 * b);
  EXPECT_EQ(pack->light_starts.size(), pack->nodes.size() + 1);
  // The course's sun is fixed in course space: every sample's light is the first one's.
  for (size_t s = 1; s < b; ++s)
    for (int i = 0; i < 11; ++i) ASSERT_NEAR(pack->sample_light[11 * s + i], pack->sample_light[i], 1e-3f) << s;
  EXPECT_NEAR(pack->sample_light[0], 0.36f, 1e-3f);
  EXPECT_NEAR(pack->sample_light[1], 0.80f, 1e-3f);
  // The parked object is one still object; the turning one moves; the cars' parts, always near
  // a car, are never objects.
  size_t parked = 0, turning = 0, car_parts = 0;
  for (size_t i = pack->first_moving; i < pack->nodes.size(); ++i) {
    const uint32_t n = pack->nodes[i];
    if (n == SYNTH_RACE_PARKED) {
      ++parked;
      EXPECT_EQ(pack->animated[i], 0) << i;
    }
    if (n == SYNTH_RACE_TURNING) {
      ++turning;
      EXPECT_EQ(pack->animated[i], 1) << i;
    }
    if (n >= SYNTH_RACE_PARTS && n < SYNTH_RACE_PARTS + 0x400) ++car_parts;
  }
  EXPECT_EQ(parked, 1u);
  EXPECT_GT(turning, 8u);
  EXPECT_EQ(car_parts, 0u);
  // Probes under the roofed stretch see less sky than those in the open.
  double roofed = 0, open = 0;
  size_t n_roofed = 0, n_open = 0;
  for (size_t i = 0; i + 5 <= pack->probes.size(); i += 5) {
    const float x = pack->probes[i], z = pack->probes[i + 2], sky = pack->probes[i + 4];
    if (sky < 0) continue;
    const bool under = std::fabs(x) < 6 && z > SYNTH_RACE_ROOF_Z0 + 4 && z < SYNTH_RACE_ROOF_Z0 + 16 * SYNTH_RACE_ROOFS - 4;
    (under ? roofed : open) += sky;
    ++(under ? n_roofed : n_open);
  }
  ASSERT_GT(n_roofed, 0u);
  ASSERT_GT(n_open, 0u);
  EXPECT_LT(roofed / double(n_roofed), 0.5 * open / double(n_open));
}

TEST_F(CourseRecord, CourseFourWithItsSpecialCars) {
  const std::string folder = make_set("scudplus");
  ASSERT_TRUE(record(folder, m3::scud_course_source(4))) << error;
  load(folder);
  ASSERT_EQ(pack->toy_starts.size(), 257u);
  // The four special cars (the cat, kind 1, from its pose map: its parts in the pose range,
  // one matrix each), the race's cars, the new nodes (240) and the item (241).
  for (int k : {0, 2, 3}) EXPECT_EQ(parts_of(k), 3u) << k;
  EXPECT_GT(parts_of(1), 0u);
  EXPECT_EQ(pack->toy_kind_flags[1], parts_of(1));
  for (size_t i = pack->toy_starts[1]; i < pack->toy_starts[2]; ++i)
    EXPECT_TRUE(pack->toy_nodes[i] >= 0x46F26 && pack->toy_nodes[i] < 0x482EB) << std::hex << pack->toy_nodes[i];
  EXPECT_EQ(parts_of(240), 2u);
  EXPECT_EQ(pack->toy_kind_flags[240], 2u);
  EXPECT_EQ(parts_of(241), 1u);
  // The tile picture (9 x 9 tiles and one more), the hit art, the sky and a track loop.
  ASSERT_EQ(pack->tile_picture.size(), 2u + 72 * 72 + 64);
  EXPECT_EQ(pack->tile_picture[0], 72u);
  EXPECT_EQ(pack->tile_picture[1], 72u);
  ASSERT_EQ(pack->hit_art.size(), size_t(m3::kHitArtWords));
  size_t banner_pixels = 0, blank_pixels = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 224; ++x) {
      const bool blank = (x / 8) % 10 >= 4 && (x / 8) % 10 <= 7;
      (blank ? blank_pixels : banner_pixels) += pack->hit_art[size_t(y) * 224 + x] != 0;
    }
  EXPECT_GT(banner_pixels, 0u);
  EXPECT_EQ(blank_pixels, 0u);
  size_t digit_pixels = 0;
  for (size_t i = 7168; i < m3::kHitArtWords; ++i) digit_pixels += pack->hit_art[i] != 0;
  EXPECT_GT(digit_pixels, 0u);
  size_t sky_pixels = 0;
  for (uint32_t p : pack->sky) sky_pixels += p != 0;
  EXPECT_GT(sky_pixels, 0u);
  EXPECT_FALSE(pack->track_nodes.empty());
  EXPECT_EQ(pack->track_starts.size(), pack->sample_count() + 1);
  EXPECT_GT(pack->track_loop_last, pack->track_loop_first);
  for (int k = 8; k < 14; ++k) EXPECT_EQ(parts_of(k), 3u) << k;
  EXPECT_EQ(pack->toy_kind_of_car.size(), 40u);
  EXPECT_TRUE(pack->probes.empty());  // course 4 is not baked
  EXPECT_EQ(pack->sky.size(), size_t(m3::DomePack::kSkyWidth) * m3::DomePack::kSkyHeight);
  // The special cars' parts are toys, not objects.
  for (uint32_t n : pack->moving_nodes) EXPECT_FALSE(n >= SYNTH_RACE_PARTS && n < SYNTH_RACE_PARTS + 0x400) << std::hex << n;
}

TEST_F(CourseRecord, ASelectThatNeverPicksASpecialCarFails) {
  const std::string folder = make_set("scudplus", SYNTH_FLAG_NO_SPECIAL);
  EXPECT_FALSE(record(folder, m3::scud_course_source(4)));
  EXPECT_EQ(error, "scudplus: SUPER BEGINNER's special car 0: the car picked is kind 8");
  EXPECT_FALSE(std::filesystem::exists(pack_path));
}

TEST_F(CourseRecord, TheCarInMemoryAFailsTheCatsRun) {
  const std::string folder = make_set("scudplus", SYNTH_FLAG_KIND_IN_A);
  EXPECT_FALSE(record(folder, m3::scud_course_source(4)));
  EXPECT_EQ(error, "scudplus: the race on course 4: the cat's run loaded other scenery");
  EXPECT_FALSE(std::filesystem::exists(pack_path));
}
