#pragma once
// Matrix helpers of the scene builder and motion smoothing. 4 x 4 matrices are 16 floats,
// column-major (m[column * 4 + row]); 3 x 4 matrices are 12 floats, three axis columns then
// the translation.
#include <cstdint>

namespace m3 {

struct ToyCar;

// out = b x a (column j of out is b applied to column j of a); out may alias neither.
void mat4_mul(float* out, const float* a, const float* b);
void mat4_identity(float* m);
// Affine inverse (3 x 3 part and translation); false with out untouched when
// |determinant| <= 1e-20. out's last row is (0, 0, 0, 1).
bool invert_affine(const float* m, float* out);
// Translation of m's inverse, -(R^-1 t); zeros when |determinant| <= 1e-20.
void camera_position(const float* m, float* out);
// Inverse of a 3 x 4 matrix; false when |determinant| <= 1e-12.
bool invert_3x4(const float* m, float* out);
// out = b * a for 3 x 4 matrices (a first, then b); out aliases neither.
void compose_3x4(const float* a, const float* b, float* out);
// Dot product of columns i and j (first three rows) of a 4 x 4 matrix.
float column_dot(const float* m, int i, int j);
// First three rows of m times the direction v, normalised; zeros when its length is 0.
void light_to_view(const float* v, const float* m, float* out);
// p lies near the segment from the car's previous to its current position: horizontal
// distance below 0.5 and -2 < p.y - current y < 8.
bool near_car_path(const ToyCar& car, const float* p);

}  // namespace m3
