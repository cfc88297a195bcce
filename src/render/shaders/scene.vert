#version 450
// Scene vertices are already in view space; depth is reversed (near / -z, no far plane).
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in float in_light;
layout(location = 3) in uint in_colour;
layout(location = 4) in uint in_texture;
layout(location = 5) in uint in_mode;
layout(location = 6) in vec3 in_normal;
layout(location = 7) in vec2 in_probe;
layout(location = 8) in uint in_light_mask;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out float out_light;
layout(location = 2) flat out vec4 out_colour;
layout(location = 3) flat out uint out_texture;
layout(location = 4) flat out uint out_mode;
layout(location = 5) out float out_eye;
layout(location = 6) out vec3 out_normal;
layout(location = 7) out vec2 out_probe;
layout(location = 8) out vec3 out_view;
layout(location = 9) flat out uint out_light_mask;

layout(push_constant) uniform Push {
  vec4 projection;  // x scale, y scale, near, x shift
} pc;

void main() {
  vec4 p = pc.projection;
  gl_Position = vec4(in_pos.x * p.x * 0.5 + p.w * (-in_pos.z), in_pos.y * p.y * 0.5, p.z, -in_pos.z);
  out_uv = in_uv;
  out_light = in_light;
  out_colour = unpackUnorm4x8(in_colour);
  out_texture = in_texture;
  out_mode = in_mode;
  out_eye = -in_pos.z;
  out_normal = in_normal;
  out_probe = in_probe;
  out_view = in_pos;
  out_light_mask = in_light_mask;
}
