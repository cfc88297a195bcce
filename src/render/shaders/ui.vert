#version 450
// UI draw list: pixel positions (origin top left) to clip space.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in vec4 in_shape;
layout(location = 4) in float in_outline;
layout(location = 5) in uint in_mode;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_colour;
layout(location = 2) flat out vec4 out_shape;
layout(location = 3) flat out float out_outline;
layout(location = 4) flat out uint out_mode;

layout(push_constant) uniform Push {
  vec2 size;
  float time;
  float spare;
} pc;

void main() {
  gl_Position = vec4(2.0 * in_pos / pc.size - 1.0, 0.0, 1.0);
  out_uv = in_uv;
  out_colour = in_colour;
  out_shape = in_shape;
  out_outline = in_outline;
  out_mode = in_mode;
}
