// The made-up images leave the synthetic program's room alone, and grow to the benchmark's size.
#include <gtest/gtest.h>

#include "scud_courses.h"
#include "synthetic_set/synthetic_set.h"

namespace {

TEST(ScudCourses, SyntheticProgramFitsTheRoomKeptForIt) {
  for (const auto& v : {synth::step21(), synth::step15(), synth::combined_daytona()})
    EXPECT_LE(synth::program_image(v).size(), scud_courses::kSyntheticProgramSpan);
  EXPECT_EQ(SYNTH_CROM_OFFSET, scud_courses::kSyntheticProgramOffset);
  // Daytona's upper unused range, which the graft fills, starts above that room.
  EXPECT_LE(scud_courses::kSyntheticProgramOffset + scud_courses::kSyntheticProgramSpan, 0x73AF20u);
}

TEST(ScudCourses, ImagesKeepOffTheProgramAtEverySize) {
  scud_courses::Options big;
  big.road_quads[1] = 10000;
  big.ai_points[1] = 2000;
  big.daytona_table_bytes = 0x20000;
  for (const auto& o : {scud_courses::Options(), big}) {
    scud_courses::Images im;
    std::string error;
    ASSERT_TRUE(scud_courses::make(o, im, error)) << error;
    for (const auto* written : {&im.scud_written, &im.daytona_written})
      for (const auto& w : *written)
        EXPECT_TRUE(w[0] + w[1] <= scud_courses::kSyntheticProgramOffset ||
                    w[0] >= scud_courses::kSyntheticProgramOffset + scud_courses::kSyntheticProgramSpan);
    // Every course's tables lie in record-word order below the Scud tables' top.
    for (const auto& c : im.courses) {
      for (int k = 0; k + 1 < 14; k++) EXPECT_LT(c.record[k], c.record[k + 1]);
      EXPECT_LT(c.record[13], scud_courses::kScudTop);
    }
  }
  // Course 4's road and AI line 0 run through the bowling lane (x -132, z 120 to 170).
  {
    scud_courses::Images im;
    std::string error;
    ASSERT_TRUE(scud_courses::make(scud_courses::Options(), im, error)) << error;
    int in_lane = 0;
    for (const auto& p : im.courses[4].lines[0])
      if (p.x < 0 && p.z >= 120 && p.z <= 170) {
        EXPECT_NEAR(p.x, -132, 5);
        in_lane++;
      }
    EXPECT_GE(in_lane, 3);
  }
  scud_courses::Options too_big;
  too_big.road_quads = {20000, 20000, 20000, 20000, 20000};
  scud_courses::Images im;
  std::string error;
  EXPECT_FALSE(scud_courses::make(too_big, im, error));
  EXPECT_EQ(error, "scud courses: the courses do not fit below 0xFFC2BBA0");
}

}  // namespace
