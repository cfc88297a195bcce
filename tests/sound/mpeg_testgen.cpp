// Writes the test signal for the MPEG decoder tests as a 16-bit WAV file:
// mpeg_testgen OUT.wav RATE CHANNELS SECONDS SEED
// Mixed sines across the band, a sweep, noise and a slow level change; the right channel shares
// part of the left so that joint stereo has something to work on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

// WAV fields are little-endian, so the low byte goes first whatever the host's order; bits above
// 16 are dropped.
void put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: mpeg_testgen OUT.wav RATE CHANNELS SECONDS SEED\n");
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  const int channels = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  // atoi and atof return 0 for text that is not a number, so such arguments are refused here too.
  if (rate <= 0 || channels < 1 || channels > 2 || seconds <= 0) {
    std::fprintf(stderr, "mpeg_testgen: bad arguments\n");
    return 2;
  }
  std::mt19937 rng(unsigned(std::atoi(argv[5])));
  std::uniform_real_distribution<double> noise(-1.0, 1.0);

  const int frames = int(rate * seconds);
  const double pi2 = 2 * std::numbers::pi;
  std::vector<uint8_t> data;
  double sweep_phase = 0;
  for (int i = 0; i < frames; i++) {
    const double t = double(i) / rate;
    const double level = 0.55 + 0.4 * std::sin(pi2 * 1.3 * t);
    // The sweep runs from 100 Hz to 0.45 x rate, just under half the sampling rate: 19845 Hz at
    // 44.1 kHz.
    const double sweep_hz = 100.0 + (rate * 0.45 - 100.0) * (t / seconds);
    // The phase is summed step by step because the frequency changes; sin(2 pi f t) with a moving
    // f would sweep too fast.
    sweep_phase += pi2 * sweep_hz / rate;
    const double common = 0.30 * std::sin(pi2 * 220.0 * t) + 0.12 * std::sin(pi2 * 1870.0 * t) +
                          0.08 * std::sin(pi2 * 6300.0 * t) + 0.05 * std::sin(pi2 * (rate * 0.31) * t);
    // Both values are drawn even for mono, so the left channel is the same for one or two
    // channels.
    const double n0 = noise(rng), n1 = noise(rng);
    double l = level * (common + 0.15 * std::sin(sweep_phase) + 0.06 * n0);
    double r = level * (0.8 * common + 0.12 * std::sin(pi2 * 523.25 * t) + 0.06 * n1);
    for (int c = 0; c < channels; c++) {
      const double v = std::clamp(c == 0 ? l : r, -1.0, 1.0);
      // The conversion keeps the two's complement bits: -1 becomes 0xFFFF.
      put16(data, unsigned(int16_t(std::lround(v * 32767.0))) & 0xFFFF);
    }
  }

  std::vector<uint8_t> wav;
  for (char ch : {'R', 'I', 'F', 'F'}) wav.push_back(uint8_t(ch));
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36.
  put32(wav, uint32_t(36 + data.size()));
  for (char ch : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(uint8_t(ch));
  put32(wav, 16);
  put16(wav, 1);
  put16(wav, unsigned(channels));
  put32(wav, uint32_t(rate));
  put32(wav, uint32_t(rate * channels * 2));
  put16(wav, unsigned(channels * 2));
  put16(wav, 16);
  for (char ch : {'d', 'a', 't', 'a'}) wav.push_back(uint8_t(ch));
  put32(wav, uint32_t(data.size()));
  wav.insert(wav.end(), data.begin(), data.end());

  std::FILE* f = std::fopen(argv[1], "wb");
  // fclose is checked as well, since buffered data may fail only when it is flushed.
  if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "mpeg_testgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
