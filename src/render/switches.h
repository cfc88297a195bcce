#pragma once
// The Vulkan renderer's switches, read once per process on first use. A switch wins over the
// setting it tunes.
#include <cstdint>
#include <optional>
#include <vector>

#include "plat/switch_table.h"

namespace m3 {

struct RendererSwitches {
  std::optional<int64_t> msaa;        // M3_MSAA
  std::optional<int64_t> tex_filter;  // M3_TEX_FILTER
  bool gpu_cpu = false;               // M3_GPU_CPU
  const char* vk11 = nullptr;         // M3_VK11
  bool log_gpu_time = false;          // M3_LOG_GPU_TIME
  double layer0_alpha = 0.75;         // M3_LAYER0_ALPHA
  bool depth_strict = false;          // M3_DEPTH_STRICT
  int64_t trans_layers = 1;           // M3_TRANS_LAYERS
  double bloom_strength = -1.0;       // M3_BLOOM_STRENGTH, below 0 the setting's
  bool clear_magenta = false;         // M3_CLEAR_MAGENTA
  double near = 0.001;                // M3_NEAR
  bool no_fog = false;                // M3_NO_FOG
  int64_t lighting = -1;              // M3_LIGHTING, below 0 the setting's
  double bloom_self = 0.75;           // M3_BLOOM_SELF
  double bloom_lit = 0.05;            // M3_BLOOM_LIT
  bool layer0_all = false;            // M3_LAYER0_ALL
};

const RendererSwitches& renderer_switches();
std::vector<plat::Switch> renderer_switch_table();

}  // namespace m3
