// One emulated second of the music boards under load: the DSB2 (a 68000 that never stops,
// a 44.1 kHz stereo stream at 256 kbit/s looping) and two DSB1 boards (Z80s that never halt,
// a 48 kHz stereo stream at 192 kbit/s looping), run line by line as the sound thread does.
// With bench_sound beside it, the combined load of the sound thread in the combined mode:
// two sound boards, the DSB2 and two DSB1. Figures are thread CPU time, best of 5 rounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_time.h"
#include "sound/dsb2.h"
#include "sound/dsbz80.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

void put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Four seconds of sines, a sweep and noise, stereo, encoded with twolame.
bool encode(const std::string& dir, const char* name, int rate, int kbps, std::vector<uint8_t>& mp2) {
  std::mt19937 rng{unsigned(rate)};
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<uint8_t> data;
  const int frames = rate * 4;
  const double pi2 = 2 * std::numbers::pi;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double common = 0.3 * std::sin(pi2 * 220 * t) + 0.1 * std::sin(pi2 * (300 + 5000 * t) * t);
    put(data, uint32_t(int16_t(std::lround((common + 0.05 * noise(rng)) * 30000))), 2);
    put(data, uint32_t(int16_t(std::lround((0.8 * common + 0.05 * noise(rng)) * 30000))), 2);
  }
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
  put(wav, uint32_t(36 + data.size()), 4);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(uint8_t(c));
  put(wav, 16, 4);
  put(wav, 1, 2);
  put(wav, 2, 2);
  put(wav, uint32_t(rate), 4);
  put(wav, uint32_t(rate * 4), 4);
  put(wav, 4, 2);
  put(wav, 16, 2);
  for (char c : {'d', 'a', 't', 'a'}) wav.push_back(uint8_t(c));
  put(wav, uint32_t(data.size()), 4);
  wav.insert(wav.end(), data.begin(), data.end());
  const std::string base = dir + "/" + name;
  if (!write_file(base + ".wav", wav)) return false;
  const std::string cmd = "twolame --quiet -b " + std::to_string(kbps) + " '" + base + ".wav' '" + base + ".mp2'";
  if (std::system(cmd.c_str()) != 0) return false;
  mp2 = read_file(base + ".mp2");
  return !mp2.empty();
}

// A set folder with the program (padded to min_size) and the stream 256 bytes into the image.
bool folder(const std::string& dir, const char* program, size_t min_size, const std::vector<uint8_t>& mp2) {
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> prog = read_file(std::string(BENCH_DIR) + "/" + program);
  if (prog.empty()) return false;
  prog.resize(std::max(prog.size(), min_size), 0);
  std::vector<uint8_t> image(0x100, 0);
  image.insert(image.end(), mp2.begin(), mp2.end());
  image.resize(image.size() + 0x1000, 0);
  return write_file(dir + "/dsb_prog.bin", prog) && write_file(dir + "/dsb_mpeg.bin", image);
}

// Runs the boards for one emulated second in scan-line pieces, each line's samples appended
// as the sound board would have, then mixed into; returns the best thread CPU time of the
// rounds, and in wall the wall time of that round.
template <class Fn>
double measure(int rounds, Fn&& line, double& wall) {
  double best = 1e9;
  std::vector<int16_t> out;
  for (int r = 0; r < rounds; ++r) {
    out.clear();
    out.reserve(44100 * 2 + 16);
    double carry = 0;
    int rendered = 0;
    bench::Timer t;
    while (rendered < 44100) {
      carry += 1.8081;
      int n = int(carry);
      carry -= n;
      n = std::min(n, 44100 - rendered);
      const size_t start = out.size() / 2;
      out.resize(out.size() + 2 * size_t(n), 0);
      line(n, out, start);
      rendered += n;
    }
    const bench::Span s = bench::Span::of(t);
    if (s.cpu < best) best = s.cpu, wall = s.wall;
  }
  return best;
}

int peak(const std::vector<int16_t>& v) {
  int p = 0;
  for (int16_t x : v) p = std::max(p, std::abs(int(x)));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "once") rounds = 1;

  char tmpl[] = "/tmp/bench_music.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "bench_music: no temporary folder\n");
    return 1;
  }
  const std::string dir = tmpl;
  std::vector<uint8_t> a, b;
  if (!encode(dir, "a", 44100, 256, a) || !encode(dir, "b", 48000, 192, b)) {
    std::fprintf(stderr, "bench_music: twolame failed (run scripts/setup)\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  const bool ok = folder(dir + "/dsb2", "bench_dsb2_busy.bin", 1024, a) &&
                  folder(dir + "/dsbz80", "bench_dsbz80_busy.bin", 0x8000, b);
  auto dsb2 = std::make_unique<m3::Dsb2>();
  auto dsb1 = std::make_unique<m3::DsbZ80>(), dsb1b = std::make_unique<m3::DsbZ80>();
  if (!ok || !dsb2->load(dir + "/dsb2") || !dsb1->load(dir + "/dsbz80") || !dsb1b->load(dir + "/dsbz80")) {
    std::fprintf(stderr, "bench_music: the board programs are missing from %s\n", BENCH_DIR);
    std::filesystem::remove_all(dir);
    return 1;
  }

  // DSB2: play the stream as player 5 and set its loop to the stream's start.
  const uint32_t s = 0x100, ea = uint32_t(0x100 + a.size()), eb = uint32_t(0x100 + b.size());
  dsb2->reset();
  for (uint8_t x : {0x15, 0x00, 0x01, 0x00, 0x25, int(ea >> 16), int((ea >> 8) & 0xFF), int(ea & 0xFF), 0x75, 0x15,
                    0x00, 0x01, 0x00})
    dsb2->uart.push_back(uint8_t(x));
  // DSB1: start, end, then play and loop (mode 2, from byte 0).
  for (m3::DsbZ80* z : {dsb1.get(), dsb1b.get()}) {
    z->reset();
    for (int x : {0xE2, 0x00, 0xE3, int(s >> 8), 0xE4, 0x00, 0xE5, int(eb >> 16), 0xE6, int((eb >> 8) & 0xFF), 0xE7,
                  int(eb & 0xFF), 0xE0, 0x02})
      z->uart.push_back(uint8_t(x));
  }
  std::vector<int16_t> warm(2 * 2000, 0);
  dsb2->run(2000, warm, 0);
  dsb1->run(2000, warm, 0);
  dsb1b->run(2000, warm, 0);

  std::vector<int16_t> last2, last1;
  double w2 = 0, w1 = 0;
  const double t2 = measure(
      rounds,
      [&](int n, std::vector<int16_t>& out, size_t start) {
        dsb2->run(n, out, start);
        if (start + size_t(n) == 44100) last2 = out;
      },
      w2);
  const double t1 = measure(
      rounds,
      [&](int n, std::vector<int16_t>& out, size_t start) {
        dsb1->run(n, out, start);
        dsb1b->run(n, out, start);
        if (start + size_t(n) == 44100) last1 = out;
      },
      w1);
  std::filesystem::remove_all(dir);
  if (!dsb2->playing || dsb1->mode != 2 || dsb1b->mode != 2 || peak(last2) == 0 || peak(last1) == 0) {
    std::fprintf(stderr, "bench_music: the streams did not play throughout\n");
    return 1;
  }
  std::printf(
      "DSB2 (68000 at 8 MHz never stopping, 44.1 kHz stereo 256 kbit/s): %.1f ms thread CPU (%.1f ms wall), "
      "%.1f%% of one core\n",
      t2 * 1e3, w2 * 1e3, t2 * 100);
  std::printf(
      "two DSB1 (Z80 at 4 MHz never halting, 48 kHz stereo 192 kbit/s): %.1f ms thread CPU (%.1f ms wall), "
      "%.1f%% of one core\n",
      t1 * 1e3, w1 * 1e3, t1 * 100);
  std::printf("music boards together: %.1f ms per emulated second, %.1f%% of one core\n", (t1 + t2) * 1e3,
              (t1 + t2) * 100);
#ifdef BENCH_SOUND
  // The sound board's figure from its own benchmark; the combined mode runs two of them.
  double sound_ms = -1;
  if (FILE* p = popen(rounds == 1 ? "'" BENCH_SOUND "' once" : "'" BENCH_SOUND "'", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p))
      if (std::sscanf(line, "one emulated second: %lf ms", &sound_ms) == 1) break;
    pclose(p);
  }
  if (sound_ms > 0)
    std::printf("combined load (two sound boards at %.1f ms each, DSB2, two DSB1): %.1f ms, %.1f%% of one core\n",
                sound_ms, 2 * sound_ms + (t1 + t2) * 1e3, (2 * sound_ms + (t1 + t2) * 1e3) / 10);
  else std::printf("combined load: bench_sound gave no figure\n");
#endif
  return 0;
}
