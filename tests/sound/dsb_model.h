// The music board tests' reference: twolame streams with mpg123's decode, and a model of the
// boards' player (a pull per resampling step, linear interpolation, a scale per side) that the
// boards' output is fitted to.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/mpeg_audio.h"
#include "support/temp_dir.h"

namespace dsb_model {

struct Pcm {
  int16_t l = 0, r = 0;
};

// A test stream: its bytes, mpg123's decode as 16-bit values, its rate and frame starts.
struct Stream {
  std::vector<uint8_t> mp2;
  std::vector<Pcm> ref;
  int rate = 0;
  std::vector<uint32_t> frames;  // byte offset of each frame in mp2
};

inline int16_t to16(float v) {
  const double x = double(v) * 32768.0 + 0.5;
  if (x <= -32768) return -32768;
  if (x >= 32767) return 32767;
  return int16_t(x);
}

inline Stream load_stream(const char* name, int rate, int channels) {
  Stream s;
  const std::string base = std::string(DSB_STREAM_DIR) + "/" + name;
  s.mp2 = test_support::read_bytes(base + ".mp2");
  s.rate = rate;
  const std::vector<uint8_t> f = test_support::read_bytes(base + ".f32");
  std::vector<float> v(f.size() / 4);
  std::memcpy(v.data(), f.data(), v.size() * 4);
  for (size_t i = 0; i + size_t(channels) <= v.size(); i += size_t(channels))
    s.ref.push_back({to16(v[i]), to16(v[i + size_t(channels) - 1])});
  // Frame starts, for loop points.
  mpeg_audio m(s.mp2.data(), mpeg_audio::kind_layer2, false, 0);
  int pos = 0, n = 0, r = 0, ch = 0;
  std::vector<int16_t> out(mpeg_audio::max_samples * 2);
  s.frames.push_back(0);
  while (m.decode_frame(pos, int(s.mp2.size() * 8), out.data(), n, r, ch, 0)) s.frames.push_back(uint32_t(pos / 8));
  s.frames.pop_back();
  return s;
}

// What the player hands the resampler: one sample per pull, some of them not checked (the first
// frame after a loop, whose synthesis starts from another frame's history).
struct Seq {
  std::vector<Pcm> s;
  std::vector<bool> skip;
  void add(const std::vector<Pcm>& ref, size_t from, size_t skip_first = 0) {
    for (size_t i = from; i < ref.size(); ++i) {
      s.push_back(ref[i]);
      skip.push_back(i - from < skip_first);
    }
  }
};

// Where the model starts: the sample at which the play command was queued, with the board's
// resampling phase and rate at that moment (nothing playing, so its samples are zero).
struct Start {
  size_t t = 0;
  double phase = 0;
  int rate = 32000;
};

// The largest difference between the board's output and the model: zero samples until the
// first pull at or after sample p, then seq one sample per pull, linearly interpolated. The
// rate is the start's until that pull and rate from it. Samples from t_end on are not compared.
inline double model_error(const std::vector<int16_t>& out, const Seq& seq, size_t p, const Start& from, int rate,
                          double scale_l, double scale_r, size_t t_end, double give_up) {
  double phase = from.phase, step = from.rate / 44100.0, worst = 0;
  Pcm prev, cur;
  bool prev_skip = false, cur_skip = false;
  size_t k = 0;
  const size_t n = std::min(out.size() / 2, t_end);
  for (size_t t = from.t; t < n; ++t) {
    phase += step;
    while (phase >= 1) {
      phase -= 1;
      prev = cur;
      prev_skip = cur_skip;
      if (t >= p && k < seq.s.size()) {
        cur = seq.s[k];
        cur_skip = seq.skip[k];
        ++k;
        step = rate / 44100.0;
      } else {
        cur = Pcm{};
        cur_skip = false;
      }
    }
    if (prev_skip || cur_skip) continue;
    const double l = ((cur.l - prev.l) * phase + prev.l) * scale_l;
    const double r = ((cur.r - prev.r) * phase + prev.r) * scale_r;
    worst = std::max({worst, std::abs(out[2 * t] - l), std::abs(out[2 * t + 1] - r)});
    if (worst > give_up) return worst;
  }
  return worst;
}

struct Fit {
  size_t p = 0;
  double error = 1e9;
};

// The play command reaches the player a little after its bytes were queued.
inline Fit fit(const std::vector<int16_t>& out, const Seq& seq, const Start& from, int rate, double scale_l,
               double scale_r, size_t t_end = SIZE_MAX) {
  Fit best;
  for (size_t p = from.t; p < from.t + 400; ++p) {
    const double e = model_error(out, seq, p, from, rate, scale_l, scale_r, t_end, std::min(best.error, 50.0));
    if (e < best.error) best = {p, e};
  }
  return best;
}

// Board output within 2 of the model: the reference is within 2 of the decoder, halved by the
// mix, and the mix truncates.
constexpr double kTolerance = 2.0;

inline double rms(const std::vector<int16_t>& out, size_t from, size_t to) {
  double s = 0;
  to = std::min(to, out.size() / 2);
  for (size_t t = from; t < to; ++t) s += double(out[2 * t]) * out[2 * t] + double(out[2 * t + 1]) * out[2 * t + 1];
  return to > from ? std::sqrt(s / double(2 * (to - from))) : 0;
}

}  // namespace dsb_model
