#pragma once
// The renderer's shading programs as SPIR-V 1.3 words, built into the program.
#include <cstddef>
#include <cstdint>

namespace m3::shaders {

struct Code {
  const uint32_t* words;
  size_t count;  // in 32-bit words
};

extern const Code ui_vert, ui_frag;
extern const Code scene_vert, scene_frag;
extern const Code layer_vert, layer_frag;
extern const Code bloom_vert, bloom_frag;

}  // namespace m3::shaders
