// The course graft's cost on the game thread: the build of a 10,000-quad course with four
// 2,000-point AI lines and pit data (wanted under 3 frame periods of 17.4 ms), and install
// and remove on a board, and the special mode's step and the bowling game each frame of a
// race (wanted below 1% of a frame), all on the thread's CPU time with wall time beside it.
// Prints its figures; asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_time.h"
#include "board/model3.h"
#include "graft/graft.h"
#include "graft/bowling.h"
#include "board/daytona_ram.h"
#include "graft/install.h"
#include "graft/race_driver.h"
#include "scud_courses.h"

namespace {}  // namespace

int main(int argc, char** argv) {
  const int builds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  constexpr double kFramePeriodMs = 17.4;
  constexpr uint32_t kQuads = 10000;
  scud_courses::Options o;
  scud_courses::Images im;
  std::string error;
  // The pit adds its own quads to the road's.
  if (!scud_courses::make(o, im, error)) {
    std::fprintf(stderr, "bench_graft: %s\n", error.c_str());
    return 1;
  }
  const uint32_t pit_quads = im.courses[1].quads - im.courses[1].road_quads;
  o.road_quads[1] = kQuads - pit_quads;
  o.ai_points[1] = 2000;
  o.daytona_table_bytes = 0x20000;
  if (!scud_courses::make(o, im, error)) {
    std::fprintf(stderr, "bench_graft: %s\n", error.c_str());
    return 1;
  }

  bench::Samples times;
  m3::scud_graft::Graft g;
  for (int i = 0; i < builds; i++) {
    bench::Timer t;
    bool ok = m3::scud_graft::build(im.daytona, im.scud, 1, g, error);
    times.add(t);
    if (!ok) {
      std::fprintf(stderr, "bench_graft: %s\n", error.c_str());
      return 1;
    }
  }
  {
    bench::Samples skip;
    m3::scud_graft::BuildOptions no_pit;
    no_pit.skip_pit_data = 1;
    m3::scud_graft::Graft h;
    for (int i = 0; i < builds; i++) {
      bench::Timer t;
      m3::scud_graft::build(im.daytona, im.scud, 1, h, error, no_pit);
      skip.add(t);
    }
    std::printf("graft build without pit data: median %.2f ms thread CPU (%.2f ms wall)\n", skip.median_cpu() * 1e3,
                skip.median_wall() * 1e3);
  }
  size_t patch_bytes = 0;
  for (const auto& p : g.rom_patches) patch_bytes += p.bytes.size();
  const double build_ms = times.median_cpu() * 1e3, best_ms = times.best_cpu() * 1e3;
  std::printf("graft build: %u quads, 4 x %u AI points, pit data %s, %zu switches, %zu ROM patches (%zu bytes)\n",
              im.courses[1].quads, o.ai_points[1], g.has_pit_data ? "yes" : "no", g.switches.size(),
              g.rom_patches.size(), patch_bytes);
  std::printf(
      "graft build: median %.2f ms thread CPU (best %.2f ms; median %.2f ms wall) over %d builds = %.2f frame "
      "periods of %.1f ms on thread CPU (goal under 3)\n",
      build_ms, best_ms, times.median_wall() * 1e3, builds, build_ms / kFramePeriodMs, kFramePeriodMs);

  auto board = std::make_unique<m3::Model3>();
  board->crom = im.daytona;
  board->ram = im.daytona_ram;
  m3::scud_graft::Installed rec;
  bench::Samples ins, rem;
  for (int i = 0; i < 50; i++) {
    bench::Timer t;
    m3::scud_graft::install(*board, g, rec);
    ins.add(t);
    t.restart();
    m3::scud_graft::remove(*board, rec);
    rem.add(t);
  }
  std::printf(
      "graft install: median %.1f us thread CPU (%.1f us wall), remove: median %.1f us thread CPU (%.1f us "
      "wall) (50 rounds)\n",
      ins.median_cpu() * 1e6, ins.median_wall() * 1e6, rem.median_cpu() * 1e6, rem.median_wall() * 1e6);
  std::printf("graft restore: %s\n",
              board->crom == im.daytona && board->ram == im.daytona_ram ? "byte-exact" : "DIFFERS");

  // The special mode's step each frame of a race on the grafted course: the switches, the
  // logged laps, start and grid, the computer-car upkeep and the pit line.
  {
    namespace ram = m3::daytona_ram;
    auto put32 = [&](uint32_t a, uint32_t v) {
      for (int b = 0; b < 4; b++) board->ram[a + b] = uint8_t(v >> (24 - 8 * b));
    };
    m3::Special special;
    special.enabled = true;
    special.graft = g;
    board->ram[ram::kGameMode] = 13;
    board->ram[ram::kModeStep] = 10;
    special.course_wanted = 1;
    special.go = true;
    special.step(*board, nullptr);  // installs the graft already built
    board->ram[ram::kGameMode] = 18;
    board->ram[ram::kAiUpkeep] = 1;
    board->ram[ram::kCountdownsRun] = 1;
    put32(ram::kPlayerSlot, ram::car_slot(0));
    for (int i = 0; i < 40; i++) {
      board->ram[ram::car_slot(i) + 3] = 1;
      put32(ram::car_slot(i) + ram::car::kHoldState, 4u << 16);
    }
    bench::Samples steps;
    for (int round = 0; round < 7; round++) {
      bench::Timer t;
      for (int f = 0; f < 1000; f++) {
        board->frame++;
        special.step(*board, nullptr);
      }
      steps.add(t);
    }
    // Seconds for 1000 frames are milliseconds a frame; x1000: microseconds a frame.
    const double step_us = steps.median_cpu() * 1e3;
    std::printf(
        "special step in a race: median %.2f us a frame on thread CPU (%.2f us wall) = %.3f%% of a frame "
        "period (goal below 1%%)\n",
        step_us, steps.median_wall() * 1e3, step_us / (kFramePeriodMs * 10));
    if (!special.installed()) std::printf("special step: THE GRAFT WAS NOT INSTALLED\n");
    m3::scud_graft::remove_if_installed(*board, special.install_record);

    // Bowling: the car driven through the rack again and again, the pins in motion.
    m3::Bowling bowling;
    auto put_float = [&](uint32_t a, float f) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put32(a, u);
    };
    bench::Samples bowl;
    float z = 40;
    for (int round = 0; round < 7; round++) {
      bench::Timer t;
      for (int f = 0; f < 1000; f++) {
        z = z > 260 ? 40 : z + 2.6f;
        put_float(ram::car_slot(0) + ram::car::kX, -131.0f);
        put_float(ram::car_slot(0) + ram::car::kY, 0.3f);
        put_float(ram::car_slot(0) + ram::car::kZ, z);
        board->frame++;
        bowling.step(*board);
      }
      bowl.add(t);
    }
    const double bowl_us = bowl.median_cpu() * 1e3;
    std::printf(
        "bowling step in a race: median %.2f us a frame on thread CPU (%.2f us wall) = %.3f%% of a frame "
        "period (goal below 1%%), %zu balls\n",
        bowl_us, bowl.median_wall() * 1e3, bowl_us / (kFramePeriodMs * 10), bowling.balls.size());
  }
  return 0;
}
