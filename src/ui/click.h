#pragma once
// The menus' click: a short chirp over a noise tick, made once.
#include <cstdint>
#include <vector>

namespace ui {

constexpr int kClickRate = 44100;
constexpr int kClickSamples = 2205;  // 50 ms of sound

// Mono 16-bit samples at 44.1 kHz: the click (its peak at 0.8 of full scale), then as many
// samples of silence.
std::vector<int16_t> click_samples();

}  // namespace ui
