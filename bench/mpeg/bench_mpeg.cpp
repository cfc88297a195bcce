// Decode speed of the MPEG audio decoder, as a multiple of real time on the decoding thread's
// CPU time (wall beside it); goal: far above real time, as the sound thread decodes the streams
// beside its mixing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_time.h"
#include "sound/mpeg_audio.h"

namespace {

// A file that cannot be opened gives an empty vector, which decode_speed reports as having no
// frames.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// 10 s of sines and noise as a 16-bit WAV file.
bool write_wav(const std::string& path, int rate, int channels) {
  // The fixed seed gives the same noise on each run, so the encoder's input does not vary.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int frames = rate * 10;
  std::vector<int16_t> pcm;
  for (int i = 0; i < frames; i++) {
    const double t = double(i) / rate, w = 2 * std::numbers::pi * t;
    // The four amplitudes add up to 0.55, so a sample stays within about 18022 and cannot overflow
    // 16 bits. The channels differ in their first sine, 330 Hz and 440 Hz.
    for (int c = 0; c < channels; c++)
      pcm.push_back(int16_t(32767 * (0.3 * std::sin(w * (330 + 110 * c)) + 0.15 * std::sin(w * 4100) +
                                     0.05 * std::sin(w * 11000) + 0.05 * noise(rng))));
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // These write the host's byte order, while WAV fields are little-endian, so the header relies on
  // a little-endian machine.
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const uint32_t bytes = uint32_t(pcm.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: the header has 44, so 36 are added to the
  // sample data.
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * 2));
  u16(uint16_t(channels * 2));
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(pcm.data(), 2, pcm.size(), f);
  // Closing writes out what is still buffered, so a full disk can show up only here.
  return std::fclose(f) == 0;
}

// Decodes the whole stream again and again until a second of wall time has passed, then divides
// the length of the audio decoded by the time spent.
void decode_speed(const std::string& label, const std::vector<uint8_t>& data) {
  mpeg_audio m(data.data(), mpeg_audio::kind_layer2, false, 0);
  int16_t out[mpeg_audio::max_samples * 2];
  double seconds = 0;
  long frames = 0;
  bench::Timer t;
  double elapsed = 0;
  // The clock is read only between passes, so a long file is always decoded to its end, even past
  // the second.
  while (elapsed < 1.0) {
    m.reset();
    int pos = 0, n, rate, ch;
    // Positions and the end are counted in bits, hence the size times 8.
    while (m.decode_frame(pos, int(data.size() * 8), out, n, rate, ch, 0)) {
      // 1152 samples at 44100 Hz add 26.1 ms of audio. A rate of 0 is replaced to avoid dividing
      // by zero.
      seconds += double(n) / (rate ? rate : 32000);
      frames++;
    }
    // Without a single frame, further passes would bring nothing, so the loop ends at once.
    if (frames == 0) break;
    elapsed = t.wall();
  }
  if (frames == 0) {
    std::printf("%-28s no frames\n", label.c_str());
    return;
  }
  const double cpu = t.cpu();
  std::printf("%-28s %8.1f x real time on thread CPU  %6.2f us/frame (wall: %8.1f x, %6.2f us/frame)\n", label.c_str(),
              seconds / cpu, cpu * 1e6 / double(frames), seconds / elapsed, elapsed * 1e6 / double(frames));
}

}  // namespace

int main(int argc, char** argv) {
  // Files named on the command line are decoded as they are, without the encoder.
  if (argc > 1) {
    for (int i = 1; i < argc; i++) decode_speed(argv[i], read_file(argv[i]));
    return 0;
  }
  char dir[] = "/tmp/bench_mpeg.XXXXXX";
  if (!mkdtemp(dir)) {
    std::fprintf(stderr, "bench_mpeg: cannot make a temporary folder\n");
    return 1;
  }
  struct Case {
    const char* name;
    int rate, channels;
    const char* mode;
    int kbps;
  };
  const Case cases[] = {{"44.1 kHz stereo 192k", 44100, 2, "s", 192},
                        {"44.1 kHz joint 128k", 44100, 2, "j", 128},
                        {"48 kHz stereo 256k", 48000, 2, "s", 256},
                        {"32 kHz mono 48k", 32000, 1, "m", 48}};
  int status = 0;
  for (const Case& c : cases) {
    const std::string wav = std::string(dir) + "/in.wav", mp2 = std::string(dir) + "/out.mp2";
    const std::string cmd =
        "twolame --quiet -m " + std::string(c.mode) + " -b " + std::to_string(c.kbps) + " " + wav + " " + mp2;
    // The encoder runs only once the WAV is written. A missing twolame also gives a non-zero
    // status from the shell.
    if (!write_wav(wav, c.rate, c.channels) || std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "bench_mpeg: twolame failed (run scripts/setup)\n");
      status = 1;
      break;
    }
    decode_speed(c.name, read_file(mp2));
    // The next case reuses both names, and rmdir below removes only an empty folder.
    std::remove(wav.c_str());
    std::remove(mp2.c_str());
  }
  rmdir(dir);
  return status;
}
