/*
 * Does the matrix arithmetic of the scene walk: products, inverses, the camera place held in a
 * view matrix, light directions, and one test of a point against a car's path. The inverting
 * functions share one cofactor routine that works in double; each hands it a lookup for its own
 * matrix layout and a determinant threshold. Nothing here keeps state, so calls need no order. The
 * product functions write their result while still reading both inputs, so the result needs
 * storage of its own.
 */
#include "scene/scene_math.h"

#include <cmath>
#include <cstring>

#include "real3d/scene.h"

namespace m3 {

void mat4_mul(float* out, const float* a, const float* b) {
  for (int j = 0; j < 4; ++j)
    for (int r = 0; r < 4; ++r)
      out[j * 4 + r] = b[0 * 4 + r] * a[j * 4 + 0] + b[1 * 4 + r] * a[j * 4 + 1] +
                       b[2 * 4 + r] * a[j * 4 + 2] + b[3 * 4 + r] * a[j * 4 + 3];
}

void mat4_identity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

namespace {

// Inverse of the 3 x 3 part given by element(row, column); false below the threshold.
template <class Get>
bool invert3(Get e, double threshold, double inv[3][3]) {
  const double a = e(0, 0), b = e(0, 1), c = e(0, 2);
  const double d = e(1, 0), f = e(1, 1), g = e(1, 2);
  const double h = e(2, 0), i = e(2, 1), k = e(2, 2);
  const double det = a * (f * k - g * i) - b * (d * k - g * h) + c * (d * i - f * h);
  // Written as a negated test so that a NaN determinant is refused as well as a small one.
  if (!(std::fabs(det) > threshold)) return false;
  const double s = 1.0 / det;
  inv[0][0] = (f * k - g * i) * s;
  inv[0][1] = (c * i - b * k) * s;
  inv[0][2] = (b * g - c * f) * s;
  inv[1][0] = (g * h - d * k) * s;
  inv[1][1] = (a * k - c * h) * s;
  inv[1][2] = (c * d - a * g) * s;
  inv[2][0] = (d * i - f * h) * s;
  inv[2][1] = (b * h - a * i) * s;
  inv[2][2] = (a * f - b * d) * s;
  return true;
}

}  // namespace

bool invert_affine(const float* m, float* out) {
  double inv[3][3];
  if (!invert3([m](int r, int c) { return double(m[c * 4 + r]); }, 1e-20, inv)) return false;
  // Built in a local array first, so out may be the same matrix as m.
  float o[16];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) o[c * 4 + r] = float(inv[r][c]);
    o[12 + r] = float(-(inv[r][0] * m[12] + inv[r][1] * m[13] + inv[r][2] * m[14]));
    o[r * 4 + 3] = 0.0f;
  }
  o[15] = 1.0f;
  std::memcpy(out, o, sizeof o);
  return true;
}

void camera_position(const float* m, float* out) {
  double inv[3][3];
  if (!invert3([m](int r, int c) { return double(m[c * 4 + r]); }, 1e-20, inv)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  for (int r = 0; r < 3; ++r) out[r] = float(-(inv[r][0] * m[12] + inv[r][1] * m[13] + inv[r][2] * m[14]));
}

bool invert_3x4(const float* m, float* out) {
  double inv[3][3];
  if (!invert3([m](int r, int c) { return double(m[c * 3 + r]); }, 1e-12, inv)) return false;
  // Written straight into out: the first pass sets out[9], which the second pass would read as
  // m[9], so m and out must not overlap.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[c * 3 + r] = float(inv[r][c]);
    out[9 + r] = float(-(inv[r][0] * m[9] + inv[r][1] * m[10] + inv[r][2] * m[11]));
  }
  return true;
}

void compose_3x4(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) {
      float v = b[0 * 3 + r] * a[c * 3 + 0] + b[1 * 3 + r] * a[c * 3 + 1] + b[2 * 3 + r] * a[c * 3 + 2];
      // The axis columns are directions and take no translation; the position column does.
      if (c == 3) v += b[9 + r];
      out[c * 3 + r] = v;
    }
}

float column_dot(const float* m, int i, int j) {
  return m[i * 4 + 0] * m[j * 4 + 0] + m[i * 4 + 1] * m[j * 4 + 1] + m[i * 4 + 2] * m[j * 4 + 2];
}

void light_to_view(const float* v, const float* m, float* out) {
  float o[3];
  for (int r = 0; r < 3; ++r) o[r] = m[0 * 4 + r] * v[0] + m[1 * 4 + r] * v[1] + m[2 * 4 + r] * v[2];
  const float len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
  if (!(len > 0.0f)) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  for (int r = 0; r < 3; ++r) out[r] = o[r] / len;
}

bool near_car_path(const ToyCar& car, const float* p) {
  const float dy = p[1] - car.y;
  if (!(dy > -2.0f && dy < 8.0f)) return false;
  const float sx = car.x - car.last_x, sz = car.z - car.last_z;
  const float len2 = sx * sx + sz * sz;
  float qx = car.x, qz = car.z;
  // A car that moved less than 0.001 is taken as a point, which also keeps the division from a
  // zero length. Otherwise t is clamped to the segment: for a move from x 0 to 2 and p at x 2.4, t
  // is 1.2, becomes 1, and the squared distance 0.16 counts as near.
  if (len2 >= 0.001f * 0.001f) {
    float t = ((p[0] - car.last_x) * sx + (p[2] - car.last_z) * sz) / len2;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    qx = car.last_x + t * sx;
    qz = car.last_z + t * sz;
  }
  const float ex = p[0] - qx, ez = p[2] - qz;
  return ex * ex + ez * ez < 0.25f;
}

}  // namespace m3
