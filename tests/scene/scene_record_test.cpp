// The recording walk: sections in the recorded ranges, every other node the walk reaches as an
// object entry, the camera the sections imply and the light, all in course space.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"
#include "scene/frame_record.h"
#include "real3d/real3d.h"

using namespace scene_test;

namespace {

constexpr uint32_t kTable = 0x830000;

// A view turned 90 degrees about y and moved: course point p goes to R p + t.
const float kViewRows[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
constexpr float kViewT[3] = {10, -2, 30};

// The view point: R p + t, R row by row as the table stores it.
void to_view(const float* p, float* out) {
  for (int r = 0; r < 3; ++r)
    out[r] = kViewRows[3 * r] * p[0] + kViewRows[3 * r + 1] * p[1] + kViewRows[3 * r + 2] * p[2] + kViewT[r];
}

struct RecordScene {
  m3::Real3D image;
  DisplayList dl{image};

  // Priority-1 viewport; under its memory-B root (the view matrix): two section nodes, one of
  // them with a child, a node outside the ranges, and a car node posed by matrix 2 over a part.
  RecordScene() {
    image.step = 0x21;
    ViewportSpec vp;
    vp.priority = 1;
    vp.scene = 0x800100;
    vp.table = kTable;
    vp.light[0] = 0;
    vp.light[1] = -1;
    vp.light[2] = 0;
    dl.viewport(0x800000, vp);
    dl.matrix(kTable, 1, kViewRows, kViewT[0], kViewT[1], kViewT[2]);
    const float car_rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    dl.matrix(kTable, 2, car_rows, 5, 0, 7);  // the car's pose, in course space
    NodeSpec root;
    root.matrix = 1;
    root.child = 0x50000;
    dl.node(0x800100, root);
    NodeSpec a;
    a.flags = 0x10;
    a.t[0] = 1;
    a.child = 0x52000;  // under a section: never walked
    a.sibling = 0x50010;
    dl.node(0x50000, a);
    NodeSpec under;
    under.flags = 0x10 | 6;
    dl.node(0x52000, under);
    NodeSpec b;
    b.flags = 0x10;
    b.t[2] = 4;
    b.sibling = 0x30000;
    dl.node(0x50010, b);
    NodeSpec loose;
    loose.flags = 0x10;
    loose.t[0] = 7;
    loose.t[1] = 8;
    loose.t[2] = 9;
    loose.sibling = 0x800200;
    dl.node(0x30000, loose);
    NodeSpec car;
    car.flags = 6;
    car.matrix = 2;
    car.child = 0x31000;
    dl.node(0x800200, car);
    NodeSpec part;
    part.flags = 0x10 | 6;
    part.t[0] = 0.5f;
    dl.node(0x31000, part);
  }
};

void expect_identity_axes(const float* m) {
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], id[i], 1e-5f) << i;
}

}  // namespace

TEST(SceneRecord, SectionsObjectsCameraAndLightInCourseSpace) {
  RecordScene sc;
  m3::FrameRecord rec;
  rec.sections = {{0x50000, 0x51000}};
  rec.record_moving = true;
  m3::record_viewport_light(sc.image, rec);

  ASSERT_EQ(rec.section_nodes, (std::vector<uint32_t>{0x50000, 0x50010}));
  ASSERT_EQ(rec.section_matrices.size(), 24u);
  // A section's matrix is its parent's: the view, which becomes the identity in course space.
  for (int i = 0; i < 2; ++i) {
    expect_identity_axes(&rec.section_matrices[12 * i]);
    for (int k = 9; k < 12; ++k) EXPECT_NEAR(rec.section_matrices[12 * i + k], 0.0f, 1e-4f);
  }
  ASSERT_TRUE(rec.camera_found);
  float origin[3] = {}, seen[3];
  // The camera sits where the view puts the eye: R c + t = 0.
  for (int r = 0; r < 3; ++r) origin[r] = rec.camera[r];
  to_view(origin, seen);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(seen[r], 0.0f, 1e-4f);

  // Objects: the loose node and the car's part, not the sections again.
  ASSERT_EQ(rec.object_nodes, (std::vector<uint32_t>{0x30000, 0x31000}));
  ASSERT_EQ(rec.object_matrices.size(), 24u);
  ASSERT_EQ(rec.object_positions.size(), 6u);
  expect_identity_axes(&rec.object_matrices[0]);
  EXPECT_NEAR(rec.object_positions[0], 7.0f, 1e-4f);
  EXPECT_NEAR(rec.object_positions[1], 8.0f, 1e-4f);
  EXPECT_NEAR(rec.object_positions[2], 9.0f, 1e-4f);
  // The part's matrix is the car's pose; its position the pose applied to its own offset.
  expect_identity_axes(&rec.object_matrices[12]);
  EXPECT_NEAR(rec.object_matrices[21], 5.0f, 1e-4f);
  EXPECT_NEAR(rec.object_matrices[23], 7.0f, 1e-4f);
  EXPECT_NEAR(rec.object_positions[3], 5.5f, 1e-4f);
  EXPECT_NEAR(rec.object_positions[5], 7.0f, 1e-4f);

  // The viewport's light (0, -1, 0) in view space, turned back by the view's inverse: R^T l.
  ASSERT_TRUE(rec.light_found);
  EXPECT_NEAR(rec.light[0], 0.0f, 1e-5f);
  EXPECT_NEAR(rec.light[1], -1.0f, 1e-5f);
  EXPECT_NEAR(rec.light[2], 0.0f, 1e-5f);
  EXPECT_NEAR(rec.light[3], 0.5f, 1e-6f);
  EXPECT_EQ(rec.frame_id, 1u);
}

TEST(SceneRecord, ObjectListsStayEmptyWithoutMovingAndNothingAtPriorityThree) {
  RecordScene sc;
  m3::FrameRecord rec;
  rec.sections = {{0x50000, 0x51000}};
  m3::record_viewport_light(sc.image, rec);
  EXPECT_EQ(rec.section_nodes.size(), 2u);
  EXPECT_TRUE(rec.object_nodes.empty());
  EXPECT_TRUE(rec.object_positions.empty());

  // The same scene in a priority-3 viewport records nothing; the old light stays.
  sc.dl.put(0x800000, 3u << 3);
  rec.light[3] = 0.25f;
  m3::record_viewport_light(sc.image, rec);
  EXPECT_TRUE(rec.section_nodes.empty());
  EXPECT_FALSE(rec.camera_found);
  EXPECT_FALSE(rec.light_found);
  EXPECT_EQ(rec.light[3], 0.25f);
}

TEST(SceneRecord, SingularViewGivesNoCamera) {
  RecordScene sc;
  const float flat[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  sc.dl.matrix(kTable, 1, flat, 1, 2, 3);
  m3::FrameRecord rec;
  rec.sections = {{0x50000, 0x51000}};
  m3::record_viewport_light(sc.image, rec);
  EXPECT_EQ(rec.section_nodes.size(), 2u);
  EXPECT_FALSE(rec.camera_found);
  EXPECT_FALSE(rec.light_found);
  EXPECT_EQ(rec.frame_id, 0u);
}
