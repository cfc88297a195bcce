// Pack recording speed: the course-0 preset's frames run twice on a headless board, once only
// driven and once sampled as a recording samples them, then the bake of what was sampled.
// Prints frames a second of both (on the recording thread's CPU time, wall beside it), their
// ratio, the times real time and the bake's share.
//   bench_pack_record [SCUDPLUS_FOLDER [FRAMES]]
// Without a folder the synthetic racing course is written into a scratch folder and recorded.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_time.h"
#include "board/model3.h"
#include "scenery/bake.h"
#include "scenery/core/dome_pack.h"
#include "scenery/pack_record.h"
#include "scenery/pack_sampling.h"
#include "scenery/source.h"
#include "scenery/toys.h"
#include "synthetic_set/synthetic_set.h"
#include "scene/frame_record.h"

namespace {

// Divisor for the "times real time" figures: 115.05 frames a second prints as about 2.00x.
constexpr double kArcadeFps = 57.52416014726185;


// Returns null once the reason is on stderr, so callers only test the pointer. Sound is switched
// off here for both runs, which keeps its cost out of the comparison.
std::unique_ptr<m3::Model3> boot(const std::string& folder) {
  auto b = std::make_unique<m3::Model3>();
  std::string error;
  if (!b->load_roms(folder, error)) {
    std::fprintf(stderr, "bench_pack_record: %s\n", error.c_str());
    return nullptr;
  }
  b->sound_on = 0;
  b->reset();
  b->start_jit();
  if (!b->settle_eeprom(error)) {
    std::fprintf(stderr, "bench_pack_record: %s\n", error.c_str());
    return nullptr;
  }
  return b;
}

// The plain run leaves samples at 0.
struct Run {
  double seconds = 0, wall = 0;  // thread CPU and wall
  size_t samples = 0;
};

// The frames of a recording; with a sampler, each finished Real3D frame is sampled.
Run run(const std::string& folder, const m3::ScenerySource& s, uint32_t frames, m3::DomePack* pack,
        const m3::Real3D** vrom_from, std::unique_ptr<m3::Model3>& keep) {
  Run r;
  // The board goes to the caller because *vrom_from will point into it. A board left from an
  // earlier run is destroyed only after the new one has booted; a failed boot leaves keep null,
  // which main tests.
  keep = boot(folder);
  if (!keep) return r;
  m3::Model3& b = *keep;
  m3::DriveState drive;
  auto record = std::make_unique<m3::FrameRecord>();
  record->sections = s.sections;
  record->record_moving = s.record_moving;
  auto toys = std::make_unique<m3::ToyRecording>();
  m3::PackSampler sampler;
  const m3::SampleRules rules = m3::sample_rules_of(s);
  float cars[64 * 3] = {};
  uint8_t kinds[64] = {};
  // Started after the boot and the allocations, so only the frame loop is timed.
  bench::Timer t;
  for (uint32_t f = 0; f < frames; ++f) {
    m3::drive_source_game(b, s, drive, f, frames);
    b.run_frame();
    if (pack && b.real3d_frame_ready && f >= s.first_sample) {
      m3::record_viewport_light(b.real3d, *record);
      // A finished frame gives no sample unless a camera and at least one section node were found
      // in it.
      if (record->camera_found && !record->section_nodes.empty()) {
        m3::read_source_cars(b, s, cars, kinds);
        sampler.sample(rules, *record, cars, kinds, f, *pack, toys.get());
      }
    }
    // Cleared in both runs, so a flag seen on the next pass was set by that pass's run_frame.
    b.real3d_frame_ready = 0;
    // Copies the board's memory as it stands after this one frame. The loop ends at frames - 1, so
    // with a snapshot frame of 100, a run of 100 frames never takes it.
    if (pack && f == s.snapshot_frame) {
      pack->real3d.culling_a = b.real3d.culling_a;
      pack->real3d.polygon = b.real3d.polygon;
      pack->real3d.sheets[0] = b.real3d.sheets[0];
      pack->real3d.sheets[1] = b.real3d.sheets[1];
    }
  }
  // Read before the pack is assembled, so the ratio covers driving and sampling but not assembly.
  r.seconds = t.cpu();
  r.wall = t.wall();
  if (pack) {
    r.samples = sampler.samples();
    sampler.assemble(*pack);
    sampler.write_visibility(*pack);
    *vrom_from = &b.real3d;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::string scratch;
  if (argc > 1) {
    folder = argv[1];
  } else {
    scratch = (std::filesystem::temp_directory_path() / ("bench_pack_record-" + std::to_string(::getpid()))).string();
    folder = scratch + "/scudplus";
    std::string error;
    synth::Variant v = synth::step15();
    v.course = true;
    v.sound_plays = false;
    if (!synth::write_data_folder(folder, v, error)) {
      std::fprintf(stderr, "bench_pack_record: %s\n", error.c_str());
      return 1;
    }
  }
  const m3::ScenerySource s = m3::scud_course_source(0);
  const uint32_t frames = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : s.last_frame;

  std::unique_ptr<m3::Model3> board;
  const Run plain = run(folder, s, frames, nullptr, nullptr, board);
  if (!board) return 1;
  auto pack = std::make_unique<m3::DomePack>();
  pack->real3d.step = int32_t(s.step);
  const m3::Real3D* vrom_from = nullptr;
  // Boots afresh from the same folder, so both runs start alike.
  const Run sampled = run(folder, s, frames, pack.get(), &vrom_from, board);
  if (!board) return 1;

  double bake = 0, bake_cpu = 0;
  if (pack->sample_count() > 0) {
    // The bake reads this copy while its results go into the original pack. The copy borrows the
    // board's VROM by pointer, so the board must live until the bake ends.
    auto copy = std::make_unique<m3::DomePack>(*pack);
    copy->real3d.vrom_data = vrom_from->vrom_data;
    copy->real3d.vrom_words = vrom_from->vrom_words;
    copy->find_moving();
    // Process CPU, since the bake's worker threads would not show in this thread's clock.
    const double cpu0 = bench::process_cpu_now();
    bake = m3::bake_probes(*copy, pack->probes, true, &pack->light_records, &pack->light_starts);
    bake_cpu = bench::process_cpu_now() - cpu0;
  }
  const double fps_plain = frames / plain.seconds, fps_sampled = frames / sampled.seconds;
  std::printf("frames: %u; samples %zu, sections %zu, objects %zu\n", frames, sampled.samples, pack->nodes.size(),
              pack->moving_nodes.size());
  std::printf("without sampling: %.1f frames/s on thread CPU (%.2fx real time), %.1f frames/s wall\n", fps_plain,
              fps_plain / kArcadeFps, frames / plain.wall);
  std::printf("with sampling:    %.1f frames/s on thread CPU (%.2fx real time), %.1f frames/s wall\n", fps_sampled,
              fps_sampled / kArcadeFps, frames / sampled.wall);
  // Above 1 means sampling costs time: 22 s against 20 s gives 1.100.
  std::printf("ratio (sampled time / plain time): %.3f on thread CPU (goal at most 1.15), %.3f wall\n",
              sampled.seconds / plain.seconds, sampled.wall / plain.wall);
  // The share is of recording and bake together: a 5 s bake after a 20 s recording prints 20.0%.
  std::printf("bake: %.2f s wall, %.2f s of CPU in all its threads, %.1f%% of the recording's wall time\n", bake,
              bake_cpu, 100.0 * bake / (sampled.wall + bake));
  // Set only when the course was generated here, so a folder given by the user is never deleted.
  // With the error code, a failed removal does not throw.
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return 0;
}
