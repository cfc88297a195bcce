#version 450
// Bloom chain: 0 first shrink of the masked scene, 1 further shrinks, 2 growing back, 3 compose.
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

layout(set = 0, binding = 0) uniform sampler2D src;
layout(set = 0, binding = 1) uniform sampler2D mask;

layout(push_constant) uniform Push {
  vec2 texel;
  float factor;
  uint mode;
} pc;

vec3 tap(vec2 o) { return texture(src, in_uv + o * pc.texel).rgb; }

vec3 masked(vec2 o) {
  vec2 p = in_uv + o * pc.texel;
  return texture(src, p).rgb * texture(mask, p).r;
}

void main() {
  vec3 c;
  if (pc.mode == 0u) {
    c = 0.25 * (masked(vec2(-1, -1)) + masked(vec2(1, -1)) + masked(vec2(-1, 1)) + masked(vec2(1, 1)));
  } else if (pc.mode == 1u) {
    c = 0.125 * tap(vec2(0, 0));
    c += 0.125 * (tap(vec2(-1, -1)) + tap(vec2(1, -1)) + tap(vec2(-1, 1)) + tap(vec2(1, 1)));
    c += 0.0625 * (tap(vec2(0, -2)) + tap(vec2(0, 2)) + tap(vec2(-2, 0)) + tap(vec2(2, 0)));
    c += 0.03125 * (tap(vec2(-2, -2)) + tap(vec2(2, -2)) + tap(vec2(-2, 2)) + tap(vec2(2, 2)));
  } else if (pc.mode == 2u) {
    c = 4.0 * tap(vec2(0, 0));
    c += 2.0 * (tap(vec2(0, -1)) + tap(vec2(0, 1)) + tap(vec2(-1, 0)) + tap(vec2(1, 0)));
    c += tap(vec2(-1, -1)) + tap(vec2(1, -1)) + tap(vec2(-1, 1)) + tap(vec2(1, 1));
    c *= pc.factor / 16.0;
  } else {
    c = tap(vec2(0, 0)) * pc.factor;
  }
  out_colour = vec4(c, 0.0);
}
