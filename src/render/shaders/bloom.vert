#version 450
// One triangle covering the target.
layout(location = 0) out vec2 out_uv;

void main() {
  vec2 c = vec2(float(gl_VertexIndex & 1) * 2.0, float((gl_VertexIndex >> 1) & 1) * 2.0);
  out_uv = c;
  gl_Position = vec4(2.0 * c - 1.0, 0.0, 1.0);
}
