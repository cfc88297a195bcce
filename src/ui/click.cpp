/*
 * Synthesises the menu click in two passes, the first building the wave as doubles and finding its
 * peak, the second scaling by that peak into 16-bit samples.
 */
#include "ui/click.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::vector<int16_t> click_samples() {
  const int n = kClickSamples;
  const double two_pi = 2.0 * 3.14159265358979323846;
  std::vector<double> wave(size_t(n), 0.0);
  double phase = 0, peak = 0;
  uint32_t x = 625341585u;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kClickRate;
    double attack;
    if (t / 0.03 > 1) {
      attack = 1;
      // Phase is summed step by step rather than computed from t, so the wave stays continuous
      // when the pitch stops rising.
      phase += two_pi * 2200.0 / kClickRate;
    } else {
      // The pitch rises exponentially from 700 Hz to 2200 Hz over the first 30 ms.
      attack = std::min(1.0, t / 0.002);
      phase += two_pi * 700.0 * std::pow(22.0 / 7.0, t / 0.03) / kClickRate;
    }
    x = x * 1664525u + 1013904223u;
    // The top 24 bits of x become a value from -1 up to just below 1.
    const double noise = (double(x >> 8) * (1.0 / 16777216.0)) * 2 - 1;
    const double s = noise * 1.7 * std::exp(-t / 0.0015) * 0.4 + attack * std::exp(-t / 0.015) * std::sin(phase);
    wave[size_t(i)] = s;
    peak = std::max(peak, std::fabs(s));
  }
  std::vector<int16_t> out(size_t(2 * n), 0);
  for (int i = 0; i < n; ++i) out[size_t(i)] = int16_t(std::lround(wave[size_t(i)] * 0.8 / peak * 32767.0));
  return out;
}

}  // namespace ui
