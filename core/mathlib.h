// Vector, angle, axis, bounds and plane maths in single precision. Every function works on
// caller memory and keeps no state. Angles are in degrees; an axis or matrix is three rows
// (element [i][j] is row i, column j).
#pragma once

#include "core/shared.h"

// Angle indexes: positive pitch looks down, yaw turns about +z from +x toward +y.
#define PITCH 0
#define YAW 1
#define ROLL 2

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

extern const vec3_t vec3_origin;

// Degrees to radians, in double precision and rounded to single.
inline float DEG2RAD(double a) { return static_cast<float>(a * 0.017453292519943295); }

// A plane shared with the game modules: normal · p = dist on the plane.
struct plane_t {
  vec3_t normal;
  float dist;
  byte type;      // 0, 1, 2: normal along +x, +y, +z; 3 or more otherwise
  byte signbits;  // bit j set when normal[j] < 0
  byte pad[2];
};
static_assert(sizeof(plane_t) == 20, "plane_t is shared with the game modules");

#define PLANE_NON_AXIAL 3  // first plane type that is not along an axis

// Side results of BoxOnPlaneSide.
#define SIDE_FRONT 1
#define SIDE_BACK 2
#define SIDE_CROSS 3

inline float DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}
inline void VectorScale(const vec3_t in, float scale, vec3_t out) {
  out[0] = in[0] * scale;
  out[1] = in[1] * scale;
  out[2] = in[2] * scale;
}
// out = start + scale * dir
inline void VectorMA(const vec3_t start, float scale, const vec3_t dir, vec3_t out) {
  out[0] = start[0] + scale * dir[0];
  out[1] = start[1] + scale * dir[1];
  out[2] = start[2] + scale * dir[2];
}
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0; }
inline void VectorSet(vec3_t v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}
inline void VectorNegate(const vec3_t in, vec3_t out) {
  out[0] = -in[0];
  out[1] = -in[1];
  out[2] = -in[2];
}
// out = a × b; out must not be an input.
inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }
float VectorLength(const vec3_t v);

// Normalises v in place and returns its former length; a zero vector stays and gives 0.
float VectorNormalize(vec3_t v);
// The same into out (out may be v); a zero input writes zero.
float VectorNormalize2(const vec3_t v, vec3_t out);

// Empty bounds: mins 99999, maxs -99999 on every axis.
void ClearBounds(vec3_t mins, vec3_t maxs);
// Grows the bounds to hold v.
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
// Radius of the sphere about the origin that holds the box.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);

// Fills plane->signbits from the signs of the normal.
void SetPlaneSignbits(plane_t *plane);
// SIDE_FRONT, SIDE_BACK or SIDE_CROSS; plane needs its type and signbits set.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane);
// plane = unit normal of (c - a) × (b - a) and its distance; false (plane not normalised) when
// the points are collinear.
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);

// Unit vectors of the view frame of angles; any output may be null.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
// Pitch and yaw (degrees, roll 0) that point along value1.
void vectoangles(const vec3_t value1, vec3_t angles);

// out = in1 × in2 (3×3); out must not be an input.
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);
// out[i] = in · matrix row i; out must not be in.
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out);
void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t in[3], vec3_t out[3]);

// A unit vector perpendicular to src (a unit vector).
void PerpendicularVector(vec3_t dst, const vec3_t src);
// Completes a frame from the unit vector forward.
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
// point rotated by degrees about the unit axis dir through the origin, counter-clockwise seen
// from the tip of dir; dst must not be point.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);

// Clamps to -128..127.
int ClampChar(int i);
// The colours a colour escape ('^' and a letter or digit c) selects, entry c & 7: black, red,
// green, yellow, blue, cyan, magenta, white, all opaque.
extern const vec4_t g_color_table[8];
#define ColorIndex(c) ((c) & 7)
// A word whose bytes in memory order are r, g, b, a (each 0..1, scaled by 255).
uint32_t ColorBytes4(float r, float g, float b, float a);
// acos in single precision; results outside -pi..pi become pi, NaN passes through.
float X_acos(float c);
// 1 when f is a NaN.
int X_isnan(float f);
