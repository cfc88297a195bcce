// make_synthetic_set FOLDER [--step 2.1|1.5] [--set NAME] [--as dayto2pe|scudplus|daytona2] [--bad-crc]
//                    [--busy|--calls] [--quiet] [--course [--fault no-special|kind-in-a]]
//        make_synthetic_set ROOT --combined
// Writes the synthetic test set's data folder (see tools/synthetic_set/README.md).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "synthetic_set/synthetic_set.h"

// Turns the command line into a synth::Variant and a destination folder, then hands both to the
// synth library, which does the writing. The arguments are all parsed first and checked against
// each other afterwards, so nothing is written on a bad command line. The combined form branches
// off before the variant is completed and passes on only the root folder. Exit status is 2 for a
// usage error, 1 when the library reports a failed write and 0 on success.
static const char kUsage[] =
    "usage: make_synthetic_set FOLDER [--step 2.1|1.5] [--set NAME] [--as dayto2pe|scudplus|daytona2] [--bad-crc]\n"
    "                          [--busy|--calls] [--quiet] [--course [--fault no-special|kind-in-a]]\n"
    "       make_synthetic_set ROOT --combined   (writes ROOT/dayto2pe and ROOT/scudplus)\n";

int main(int argc, char** argv) {
  std::string dir;
  // --step and --as act on v during the loop; the other choices wait in locals and are applied
  // after it, so neither can overwrite them, whatever the order.
  synth::Variant v = synth::step21();
  bool busy = false, calls = false, quiet = false, course = false, bad_crc = false, combined = false;
  int options = 0;
  std::string set;
  uint32_t faults = 0;
  for (int i = 1; i < argc; ++i) {
    // Values taken with ++i never reach this test, so only options count: "ROOT --combined" gives
    // 1, and adding --quiet gives 2.
    if (argv[i][0] == '-') ++options;
    if (!std::strcmp(argv[i], "--combined")) {
      combined = true;
    } else if (!std::strcmp(argv[i], "--step") && i + 1 < argc) {
      // A trailing --step with no value fails the branch's bound test and ends at the usage
      // message; the other options that take a value behave alike.
      std::string s = argv[++i];
      if (s == "1.5") v = synth::step15();
      else if (s != "2.1") {
        std::fprintf(stderr, "make_synthetic_set: unknown step %s (2.1 or 1.5)\n", s.c_str());
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) {
      set = argv[++i];
    } else if (!std::strcmp(argv[i], "--course")) {
      course = true;
    } else if (!std::strcmp(argv[i], "--fault") && i + 1 < argc) {
      std::string f = argv[++i];
      // Faults are or-ed together, so --fault may be given more than once.
      if (f == "no-special") faults |= SYNTH_FLAG_NO_SPECIAL;
      else if (f == "kind-in-a") faults |= SYNTH_FLAG_KIND_IN_A;
      else {
        std::fprintf(stderr, "make_synthetic_set: unknown fault %s (no-special or kind-in-a)\n", f.c_str());
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--as") && i + 1 < argc) {
      // A title persona: its set's name and step (a later --step changes the step alone).
      if (!synth::persona_variant(argv[++i], v)) {
        std::fprintf(stderr, "make_synthetic_set: unknown persona %s (dayto2pe, scudplus or daytona2)\n", argv[i]);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--bad-crc")) {
      bad_crc = true;
    } else if (!std::strcmp(argv[i], "--busy")) {
      busy = true;
    } else if (!std::strcmp(argv[i], "--calls")) {
      busy = calls = true;
    } else if (!std::strcmp(argv[i], "--quiet")) {
      quiet = true;
    } else if (argv[i][0] != '-' && dir.empty()) {
      // Only the first plain argument is taken; a second one falls through to the usage error.
      dir = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (combined) {
    if (options > 1) {
      std::fprintf(stderr, "make_synthetic_set: --combined takes no other option\n");
      return 2;
    }
    std::string error;
    if (!synth::write_combined_set(dir, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("synthetic set: %s/dayto2pe and %s/scudplus (combined)\n", dir.c_str(), dir.c_str());
    return 0;
  }
  // Checked after the loop so that --fault may come before --course.
  if (faults && !course) {
    std::fprintf(stderr, "make_synthetic_set: --fault needs --course\n");
    return 2;
  }
  if (!set.empty()) v.set = set;
  v.course = course;
  v.course_faults = faults;
  v.busy = busy;
  v.calls = calls;
  v.bad_crc = bad_crc;
  v.sound_plays = !quiet;
  std::string error;
  if (!synth::write_data_folder(dir, v, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("synthetic set: %s (%s, step %s)\n", dir.c_str(), v.set.c_str(), v.step.c_str());
  // A trailing slash leaves an empty file name: "out/dayto2pe/" is cut to "out/dayto2pe" and
  // compared by its last part. A mismatch only warns, since the set is already written.
  std::filesystem::path p = std::filesystem::path(dir).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  if (p.filename() != v.set)
    std::fprintf(stderr, "make_synthetic_set: the board loads it only from a folder named %s\n", v.set.c_str());
  return 0;
}
