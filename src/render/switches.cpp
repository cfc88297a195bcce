/*
 * Lists the renderer's switches in one table and reads them into a RendererSwitches. Each row
 * joins the text shown to a user (name, kind, default, meaning) with a reader bound at compile
 * time to the field it fills. The cached values and the printable list both come from this table,
 * so a new row reaches both.
 */
#include "render/switches.h"

namespace m3 {
namespace {

using S = RendererSwitches;
using plat::read_flag;
using plat::read_int;
using plat::read_real;
// The default column is only text and repeats the member initialiser in RendererSwitches, such as
// 0.75 for layer0_alpha, so the two must be changed together. Where it says "the setting", the
// field starts as an empty optional or as -1.
const plat::SwitchField<S> kTable[] = {
    {{"M3_MSAA", "int", "the setting", "the multisampling wish in samples (the device's best at or below it)"},
     plat::read_optional_int<&S::msaa>},
    {{"M3_TEX_FILTER", "int", "the setting", "the texture filter setting's value, 0 to 2 (clamped)"},
     plat::read_optional_int<&S::tex_filter>},
    {{"M3_GPU_CPU", "flag", "unset", "a software (CPU) Vulkan device is preferred"}, read_flag<&S::gpu_cpu>},
    {{"M3_VK11", "text", "unset", "not empty and not 0: the render passes of Vulkan 1.1 devices on any device"},
     plat::read_text<&S::vk11>},
    {{"M3_LOG_GPU_TIME", "flag", "unset", "prints the GPU's time per frame"}, read_flag<&S::log_gpu_time>},
    {{"M3_LAYER0_ALPHA", "real", "0.75", "the opacity of the scene's first translucent layer"},
     read_real<&S::layer0_alpha>},
    {{"M3_DEPTH_STRICT", "flag", "unset", "the depth test passes only nearer fragments, not equal ones"},
     read_flag<&S::depth_strict>},
    {{"M3_TRANS_LAYERS", "int", "1", "0 draws the translucent polygons in one layer"}, read_int<&S::trans_layers>},
    {{"M3_BLOOM_STRENGTH", "real", "the setting", "the bloom's strength (below 0: the setting's)"},
     read_real<&S::bloom_strength>},
    {{"M3_CLEAR_MAGENTA", "flag", "unset", "the picture is cleared to magenta, so undrawn pixels show"},
     read_flag<&S::clear_magenta>},
    {{"M3_NEAR", "real", "0.001", "the scene's near plane"}, read_real<&S::near>},
    {{"M3_NO_FOG", "flag", "unset", "the scene is drawn without fog"}, read_flag<&S::no_fog>},
    {{"M3_LIGHTING", "int", "the setting", "the lighting setting's value (below 0: the setting's)"},
     read_int<&S::lighting>},
    {{"M3_BLOOM_SELF", "real", "0.75", "how much self-lit polygons feed the bloom"}, read_real<&S::bloom_self>},
    {{"M3_BLOOM_LIT", "real", "0.05", "how much lit polygons feed the bloom"}, read_real<&S::bloom_lit>},
    {{"M3_LAYER0_ALL", "flag", "unset", "every translucent polygon is drawn in the first layer"},
     read_flag<&S::layer0_all>},
};

}  // namespace

// The cache is allocated on the first call and not deleted here, so no destructor at exit can take
// it from a late caller.
const RendererSwitches& renderer_switches() {
  static auto* cache = new plat::SwitchCache<RendererSwitches>;
  return cache->get(kTable);
}

std::vector<plat::Switch> renderer_switch_table() { return plat::switch_list(kTable); }

}  // namespace m3
