// bench_app_frames [FRAMES]: runs ostrel on the synthetic set on an X server of its own, once
// unpaced (--unthrottled) and once paced, and prints the game frames a second of each run, on
// wall time and on the game thread's CPU time (which the program prints at its end).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_run.h"
#include "support/x_server.h"
#include "synthetic_set/synthetic_set.h"

namespace {

// Divides only the frames per CPU second: 1200 frames in 2 s of CPU time are 600 a second, printed
// as 10.4x real time.
constexpr double kArcadeFrameRate = 57.524;

// Returns true only when the program ended well. The output goes into stats either way, and a
// failed run also prints its own description here. The relative data path must match the folder
// that main writes under dir.
bool run(const test_support::XServer& x, const std::string& dir, const std::string& frames, bool paced,
         std::string& stats) {
  std::vector<std::string> args = {OSTREL_EXE, "--data",    "data/dayto2pe", "--save",
                                   "save",     "--no-menu", "--frames",      frames};
  if (!paced) args.push_back("--unthrottled");
  test_support::RunOptions o;
  o.dir = dir;
  o.env = {x.display_env(), "SDL_AUDIODRIVER=dummy"};
  // The default 1200 frames take about 21 s when paced; some 34,500 paced frames would use up the
  // whole limit.
  o.timeout_seconds = 600;
  test_support::ProgramResult r = test_support::run_program(args, o);
  stats = r.out;
  if (!r.ok()) std::printf("%s", r.describe().c_str());
  return r.ok();
}

// Picks the figures out of the program's printed text, so the search strings and scan formats must
// change together with that text. A figure that is not found stays 0.
void report(const char* what, const std::string& out) {
  size_t p = out.find(" game frames in ");
  // Finds the line break before the phrase, as the frame count stands ahead of it. With no break
  // the line is the first of the output and is scanned from 0.
  size_t start = p == std::string::npos ? std::string::npos : out.rfind('\n', p);
  if (p == std::string::npos) {
    std::printf("%s: no statistics line\n", what);
    return;
  }
  unsigned long long frames = 0;
  double seconds = 0, percent = 0;
  std::sscanf(out.c_str() + (start == std::string::npos ? 0 : start + 1), "%llu game frames in %lf s (%lf%%", &frames,
              &seconds, &percent);
  size_t t = out.find("picture thread:");
  unsigned long long pictures = 0;
  if (t != std::string::npos) {
    // If "renderer" is missing, the inner find gives npos, and a search from npos finds nothing
    // either, so pictures stays 0.
    size_t q = out.find("; ", out.find("renderer", t));
    if (q != std::string::npos) std::sscanf(out.c_str() + q + 2, "%llu pictures", &pictures);
  }
  double cpu = 0;
  // The line of its own, not the "time: game thread: board ..." line before it.
  size_t g = out.find("\ngame thread: ");
  if (g != std::string::npos) std::sscanf(out.c_str() + g + 1, "game thread: %lf s of CPU time", &cpu);
  std::printf(
      "%s: %llu frames in %.2f s wall, %.2f s of game-thread CPU = %.1f frames/s wall, %.1f frames a "
      "game-thread CPU second (%.1fx real time; goal unpaced: 5x or more) (%.0f%% of arcade speed), %.1f "
      "pictures/s\n",
      what, frames, seconds, cpu, seconds > 0 ? frames / seconds : 0.0, cpu > 0 ? frames / cpu : 0.0,
      cpu > 0 ? frames / cpu / kArcadeFrameRate : 0.0, percent, seconds > 0 ? pictures / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
  test_support::XServer x;
  std::string error;
  if (!x.start(error)) {
    std::printf("bench_app_frames: %s\n", error.c_str());
    return 1;
  }
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char templ[] = "/tmp/ostrel-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  std::string dir = templ;
  if (!synth::write_data_folder(dir + "/data/dayto2pe", synth::step21(), error)) {
    std::printf("bench_app_frames: %s\n", error.c_str());
    return 1;
  }
  std::string out;
  std::string n = std::to_string(frames);
  // Both runs share out, so each report must come before the next run replaces the text. A failed
  // run does not stop the other one.
  if (run(x, dir, n, false, out)) report("unpaced (--unthrottled)", out);
  else std::printf("unpaced run failed\n");
  if (run(x, dir, n, true, out)) report("paced", out);
  else std::printf("paced run failed\n");
  std::printf(
      "(the synthetic set's game-mode byte passes 1 at frame 60: the fresh-start rule runs the\n"
      " frames before it unpaced, the paced run is held to 57.52 frames a second from there)\n");
  std::filesystem::remove_all(dir);
  return 0;
}
