// The hand-overs with fake producers and consumers; run this in the ThreadSanitizer build
// (-DOSTREL_TSAN=ON) to check the locking.
#include "app/shared/handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plat/env.h"

namespace {
int rounds() { return int(plat::env_int("M3_TEST_ROUNDS", 2000)); }
}  // namespace

TEST(AppHandOver, PictureRecordsNeverShareAndNeverRepeat) {
  static PictureRecord records[3];
  PictureHandOver h;
  const int n = rounds() * 5;
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    uint64_t last = 0;
    for (;;) {
      // Read before the take: every publish came before done, so a take that then finds
      // nothing leaves nothing behind.
      const bool finished = done.load();
      if (h.take()) {
        PictureRecord& r = records[h.display];
        EXPECT_GT(r.frame, last);  // a record is never taken twice
        last = r.frame;
        EXPECT_EQ(r.tiles.control, uint16_t(r.frame));
        EXPECT_EQ(r.course_key, int32_t(r.frame));
        taken.fetch_add(1);
      } else if (finished) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int f = 1; f <= n; ++f) {
    PictureRecord& r = records[h.write];
    r.frame = uint64_t(f);
    r.tiles.control = uint16_t(f);
    r.course_key = f;
    h.publish();
  }
  done.store(true);
  consumer.join();
  EXPECT_GT(taken.load(), 0);
  EXPECT_FALSE(h.take());
}

TEST(AppHandOver, SceneThreadBuildsTheNewestAndPoolsReuse) {
  SceneHandOver h;
  auto clock = [] { return 0.0; };
  std::atomic<uint64_t> builds{0};
  std::thread scene([&] {
    scene_thread_body(
        h,
        [&](m3::Scene& s, const m3::Real3D& r) {
          s.frame = r.culling_a.empty() ? 0 : r.culling_a[0];
          s.polygons = uint32_t(s.frame);
          builds.fetch_add(1);
        },
        clock);
  });
  std::vector<std::shared_ptr<m3::Scene>> scene_pool;
  std::vector<std::shared_ptr<m3::Real3D>> snap_pool;
  m3::Real3D live;
  std::shared_ptr<m3::Scene> current;
  // A fake picture thread holds the published scenes for a while.
  std::mutex pub_mutex;
  std::shared_ptr<m3::Scene> published;
  std::atomic<bool> done{false};
  std::thread picture([&] {
    std::shared_ptr<m3::Scene> held;
    while (!done.load()) {
      {
        std::lock_guard<std::mutex> lock(pub_mutex);
        held = published;
      }
      if (held) {
        EXPECT_EQ(uint64_t(held->polygons), held->frame);
      }
      std::this_thread::yield();
    }
  });
  uint64_t last = 0;
  const int n = rounds();
  for (int f = 1; f <= n; ++f) {
    live.culling_a[0] = uint32_t(f);
    live.stamp(m3::Real3D::CullingA, 0);
    ++live.version;
    auto s = take_pooled_scene(scene_pool);
    s->frame = 0;
    auto snap = take_pooled_snapshot(snap_pool);
    h.snapshot_bytes += snap->copy_changed_pages(live);
    post_scene_job(h, std::move(s), std::move(snap));
    take_newest_scene(h, current);
    if (current) {
      EXPECT_GE(current->frame, last);  // never older than the last one taken
      last = current->frame;
      std::lock_guard<std::mutex> lock(pub_mutex);
      published = current;
    }
  }
  // The last job is built: wait for it.
  for (int i = 0; i < 2000; ++i) {
    take_newest_scene(h, current);
    if (current && current->frame == uint64_t(n)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(current);
  EXPECT_EQ(current->frame, uint64_t(n));
  EXPECT_EQ(builds.load() + h.replaced, uint64_t(n));
  EXPECT_LE(scene_pool.size(), 8u);  // scenes in flight only, not one a frame
  EXPECT_LE(snap_pool.size(), 4u);

  // A game switch empties both slots.
  drain_scene_hand_over(h);
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    EXPECT_FALSE(h.output);
    EXPECT_FALSE(h.input.scene);
  }
  done.store(true);
  picture.join();
  stop_scene_thread(h);
  scene.join();
}

TEST(AppHandOver, PoolReusesOnlyFreeEntries) {
  std::vector<std::shared_ptr<m3::Scene>> pool;
  auto a = take_pooled_scene(pool);
  auto b = take_pooled_scene(pool);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.size(), 2u);
  b.reset();
  auto c = take_pooled_scene(pool);
  EXPECT_EQ(pool.size(), 2u);
  EXPECT_NE(c, a);
}
