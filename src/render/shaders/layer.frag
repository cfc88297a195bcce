#version 450
// Back or front tile-layer picture, greyed by dim; transparent pixels are dropped.
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_mask;

layout(set = 0, binding = 1) uniform sampler2D layers[2];

layout(push_constant) uniform Push {
  vec4 rect;
  vec4 tex_rect;
  uint picture;  // 0 back, 1 front
  float dim;
} pc;

void main() {
  vec4 c = pc.picture == 0u ? texture(layers[0], in_uv) : texture(layers[1], in_uv);
  if (c.a <= 0.0) discard;
  float lum = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
  out_colour = vec4(mix(c.rgb, vec3(lum), pc.dim), c.a);
  out_mask = vec4(0.0, 0.0, 0.0, c.a);
}
