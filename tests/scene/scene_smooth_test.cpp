// Motion smoothing on hand-made scene pairs: its properties (identical scenes, rigid motion,
// t = 0) and its rejections (refusals, jumps, turns, outvoted viewports, camera placement).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/build.h"
#include "scene/scene_math.h"

namespace {

struct Pose {
  uint64_t key;
  float m[12];
  uint32_t viewport = 0;
};

// Rotation about y by a (radians) and a translation.
Pose pose(uint64_t key, float a, float tx, float ty, float tz, uint32_t viewport = 0) {
  Pose p{key, {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a), tx, ty, tz}, viewport};
  return p;
}

const float kModel[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}};

void apply(const float* m, const float* p, float* out) {
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[3 + r] * p[1] + m[6 + r] * p[2] + m[9 + r];
}

// One triangle per instance, its vertices the model triangle under the instance's matrix.
m3::Scene make_scene(const std::vector<Pose>& poses, uint32_t viewports = 1) {
  m3::Scene s;
  for (uint32_t v = 0; v < viewports; ++v) {
    m3::SceneViewport vp{};
    vp.opaque_first = uint32_t(s.opaque.size());
    for (const Pose& p : poses) {
      if (p.viewport != v && !(v == viewports - 1 && p.viewport >= viewports)) continue;
      m3::SceneInstance in{};
      in.key = p.key;
      std::memcpy(in.matrix, p.m, sizeof p.m);
      in.viewport = p.viewport;
      in.opaque_first = uint32_t(s.opaque.size());
      in.opaque_count = 3;
      for (const auto& c : kModel) {
        m3::SceneVertex x{};
        float o[3];
        apply(p.m, c, o);
        x.x = o[0], x.y = o[1], x.z = o[2];
        x.nz = 1.0f;
        s.opaque.push_back(x);
      }
      s.instances.push_back(in);
    }
    vp.opaque_count = uint32_t(s.opaque.size()) - vp.opaque_first;
    s.viewports.push_back(vp);
  }
  return s;
}

// Vertices of instance i of out compared with the model under matrix m.
void expect_pose(const m3::Scene& out, size_t i, const float* m, float tol = 1e-4f) {
  const m3::SceneInstance& in = out.instances.at(i);
  for (int k = 0; k < 3; ++k) {
    float e[3];
    apply(m, kModel[k], e);
    const m3::SceneVertex& v = out.opaque.at(in.opaque_first + k);
    EXPECT_NEAR(v.x, e[0], tol) << "instance " << i << " vertex " << k;
    EXPECT_NEAR(v.y, e[1], tol) << "instance " << i << " vertex " << k;
    EXPECT_NEAR(v.z, e[2], tol) << "instance " << i << " vertex " << k;
  }
}

void blend(const float* a, const float* b, float t, float* out) {
  for (int i = 0; i < 12; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

TEST(SceneSmooth, Refusals) {
  const m3::Scene a = make_scene({pose(1, 0, 0, 0, 50)});
  const m3::Scene b = make_scene({pose(1, 0, 1, 0, 50)});
  const m3::Scene other = make_scene({pose(2, 0, 1, 0, 50)});
  const m3::Scene none = make_scene({});
  m3::Scene out;
  out.frame = 99;
  out.opaque.resize(7);
  struct Case {
    const m3::Scene* a;
    const m3::Scene* b;
    float t;
  };
  const Case cases[] = {{&a, &a, 0.5f}, {&a, &b, 1.0f}, {&a, &b, 2.0f}, {&none, &b, 0.5f},
                        {&a, &none, 0.5f}, {&a, &other, 0.5f}};
  for (const Case& c : cases) {
    EXPECT_FALSE(m3::smooth_scene(*c.a, *c.b, c.t, out));
    EXPECT_EQ(out.opaque.size(), 7u);
  }
  EXPECT_TRUE(m3::smooth_scene(a, b, 0.5f, out));
  EXPECT_EQ(out.opaque.size(), 3u);
  EXPECT_EQ(out.frame, 99u);  // only the drawn lists and counters are written
}

TEST(SceneSmooth, IdenticalScenesGiveB) {
  const std::vector<Pose> poses = {pose(1, 0.1f, 3, 0, 40), pose(2, 0.5f, -3, 1, 60), pose(2, 0.7f, 5, 1, 70),
                                   pose(3, 0.0f, 0, 2, 30), pose(4, 1.0f, 1, 1, 20)};
  const m3::Scene a = make_scene(poses), b = make_scene(poses);
  for (float t : {0.0f, 0.25f, 0.9f}) {
    m3::Scene out;
    ASSERT_TRUE(m3::smooth_scene(a, b, t, out));
    ASSERT_EQ(out.opaque.size(), b.opaque.size());
    for (size_t i = 0; i < b.instances.size(); ++i) expect_pose(out, i, poses[i].m);
  }
}

TEST(SceneSmooth, RigidMotionInterpolatesExactlyAndTZeroGivesA) {
  const std::vector<Pose> pa = {pose(1, 0.10f, 3, 0, 40), pose(2, 0.20f, -2, 1, 50)};
  const std::vector<Pose> pb = {pose(1, 0.15f, 4, 0, 41), pose(2, 0.22f, -2.5f, 1.2f, 49)};
  const m3::Scene a = make_scene(pa), b = make_scene(pb);
  for (float t : {0.0f, 0.3f, 0.75f}) {
    m3::Scene out;
    ASSERT_TRUE(m3::smooth_scene(a, b, t, out));
    for (size_t i = 0; i < 2; ++i) {
      float m[12];
      blend(pa[i].m, pb[i].m, t, m);
      expect_pose(out, i, m);
    }
  }
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, -1.0f, out));  // negative t counts as 0
  expect_pose(out, 0, pa[0].m);
}

TEST(SceneSmooth, JumpsAreLeftAsInBAndTurnsKeepTheirRotation) {
  // Four pairs in one viewport: one jumps (moves by half its distance), one turns a lot.
  const std::vector<Pose> pa = {pose(1, 0, 0, 0, 40), pose(2, 0, 5, 0, 40), pose(3, 0, 10, 0, 40),
                                pose(4, 0, 0, 5, 40)};
  const std::vector<Pose> pb = {pose(1, 0, 0, 0, 41), pose(2, 0, 5, 0, 80), pose(3, 1.2f, 10, 0, 41),
                                pose(4, 0, 0, 5, 41)};
  const m3::Scene a = make_scene(pa), b = make_scene(pb);
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.0f, out));
  expect_pose(out, 0, pa[0].m);
  expect_pose(out, 1, pb[1].m);  // jumped: unpaired, and no camera motion with 3 usable pairs
  float turned[12];
  std::memcpy(turned, pb[2].m, sizeof turned);
  for (int i = 9; i < 12; ++i) turned[i] = pa[2].m[i];  // A's place, B's rotation
  expect_pose(out, 2, turned);
  expect_pose(out, 3, pa[3].m);
}

TEST(SceneSmooth, OutvotedViewportIsDrawnAsInB) {
  // Three pairs, two of them jump: 2 x 2 rejections > 3 matched.
  const std::vector<Pose> pa = {pose(1, 0, 0, 0, 40), pose(2, 0, 5, 0, 40), pose(3, 0, 10, 0, 40)};
  const std::vector<Pose> pb = {pose(1, 0, 0, 0, 41), pose(2, 0, 5, 0, 80), pose(3, 0, 10, 0, 90)};
  const m3::Scene a = make_scene(pa), b = make_scene(pb);
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.0f, out));
  for (size_t i = 0; i < 3; ++i) expect_pose(out, i, pb[i].m);
}

TEST(SceneSmooth, NewInstancesFollowTheViewportsCameraMotion) {
  // Every instance moves by the same camera motion; key 9 is new in B.
  const float cam[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, -1};  // B pose -> A pose
  std::vector<Pose> pb, pa;
  for (uint64_t k = 1; k <= 6; ++k) pb.push_back(pose(k, 0.1f * float(k), float(k), 0, 40 + float(k)));
  for (const Pose& p : pb) {
    Pose q = p;
    m3::compose_3x4(p.m, cam, q.m);
    pa.push_back(q);
  }
  pb.push_back(pose(9, 0.3f, -4, 1, 45));
  const m3::Scene a = make_scene(pa), b = make_scene(pb);
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.0f, out));
  float start[12];
  m3::compose_3x4(pb[6].m, cam, start);
  expect_pose(out, 6, start);
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.5f, out));
  float half[12];
  blend(start, pb[6].m, 0.5f, half);
  expect_pose(out, 6, half);
  for (size_t i = 0; i < 6; ++i) {
    float m[12];
    blend(pa[i].m, pb[i].m, 0.5f, m);
    expect_pose(out, i, m);
  }
}

TEST(SceneSmooth, RepeatedKeysTakeTheNearerPartner) {
  // Two B instances with one key, listed in the other order in A.
  const std::vector<Pose> pa = {pose(7, 0, 10, 0, 50), pose(7, 0, 0, 0, 50)};
  const std::vector<Pose> pb = {pose(7, 0, 0.5f, 0, 50), pose(7, 0, 10.5f, 0, 50)};
  const m3::Scene a = make_scene(pa), b = make_scene(pb);
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.0f, out));
  expect_pose(out, 0, pa[1].m);
  expect_pose(out, 1, pa[0].m);
}

TEST(SceneSmooth, InstanceOutsideTheViewportsTakesAPartnerButIsNotBlended) {
  // B's first instance names viewport 5 (out of range) and takes A's only key-1 instance.
  m3::Scene a = make_scene({pose(1, 0, 0, 0, 40), pose(2, 0, 3, 0, 40)});
  m3::Scene b = make_scene({pose(1, 0, 0, 0, 41), pose(1, 0, 0, 0, 41), pose(2, 0, 3, 0, 41)});
  b.instances[0].viewport = 5;
  m3::Scene out;
  ASSERT_TRUE(m3::smooth_scene(a, b, 0.0f, out));
  const float b_pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 41};
  expect_pose(out, 0, b_pose);
  expect_pose(out, 1, b_pose);  // its partner was taken
  const float a_pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 40};
  expect_pose(out, 2, a_pose);
}

TEST(SceneSmooth, Compose3x4AppliesAFirst) {
  const float a[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3};  // rotation about z, then (1,2,3)
  const float b[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 10, 0, 0};
  float ab[12], inv[12], id[12];
  m3::compose_3x4(a, b, ab);
  const float p[3] = {1, 0, 0};
  float pa[3], pab[3], expect[3];
  apply(a, p, pa);
  apply(b, pa, expect);
  apply(ab, p, pab);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pab[i], expect[i], 1e-6);
  ASSERT_TRUE(m3::invert_3x4(ab, inv));
  m3::compose_3x4(ab, inv, id);
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(id[i], identity[i], 1e-5);
  const float flat[12] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_FALSE(m3::invert_3x4(flat, inv));
}

}  // namespace
