#version 450
// A tile-layer picture as a 4-vertex strip over a clip-space rectangle.
layout(location = 0) out vec2 out_uv;

layout(push_constant) uniform Push {
  vec4 rect;      // clip x0, y0, x1, y1
  vec4 tex_rect;  // u0, v0, u1, v1
  uint picture;  // 0 back, 1 front
  float dim;
} pc;

void main() {
  vec2 c = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
  gl_Position = vec4(mix(pc.rect.xy, pc.rect.zw, c), 0.0, 1.0);
  out_uv = mix(pc.tex_rect.xy, pc.tex_rect.zw, c);
}
