// Vector, angle, axis, bounds and plane maths. Trigonometry is computed in double precision
// through the C library and rounded to single.
#include "core/mathlib.h"

#include <cmath>

// Works on small float arrays owned by the caller, with results written through the output
// parameters. Normalizing is the step shared by plane building, perpendiculars and rotation. The
// box test for sloped planes depends on sign bits that SetPlaneSignbits derives from the normal
// beforehand. AngleVectors and vectoangles share one convention, in which positive pitch points
// down. The closing functions pack colours and examine single floats.
const vec3_t vec3_origin = {0, 0, 0};

float VectorLength(const vec3_t v) { return static_cast<float>(sqrt(DotProduct(v, v))); }

// Starts from the squared length and multiplies it by the inverse root, which yields the length
// itself: (3, 4, 0) gives 25 * 0.2 = 5. A zero vector stays as it is and returns 0.
float VectorNormalize(vec3_t v) {
  float length = DotProduct(v, v);
  if (length) {
    float ilength = static_cast<float>(1.0 / sqrt(length));
    length *= ilength;
    v[0] *= ilength;
    v[1] *= ilength;
    v[2] *= ilength;
  }
  return length;
}

float VectorNormalize2(const vec3_t v, vec3_t out) {
  float length = DotProduct(v, v);
  if (length) {
    float ilength = static_cast<float>(1.0 / sqrt(length));
    length *= ilength;
    VectorScale(v, ilength, out);
  } else {
    VectorClear(out);
  }
  return length;
}

// Leaves the box inside out, so that the first point added replaces both corners.
void ClearBounds(vec3_t mins, vec3_t maxs) {
  mins[0] = mins[1] = mins[2] = 99999;
  maxs[0] = maxs[1] = maxs[2] = -99999;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    if (v[i] < mins[i]) mins[i] = v[i];
    if (v[i] > maxs[i]) maxs[i] = v[i];  // both tested: the first point of empty bounds sets both
  }
}

// Radius of a sphere around the origin, not around the box's centre: mins (-1, -2, 0) and maxs (3,
// 1, 0) give the corner (3, 2, 0), about 3.6.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
  vec3_t corner;
  for (int i = 0; i < 3; i++) {
    float a = fabsf(mins[i]), b = fabsf(maxs[i]);
    corner[i] = a > b ? a : b;
  }
  return VectorLength(corner);
}

// Must run again whenever the normal changes, since BoxOnPlaneSide picks corners by these bits.
// The normal (1, -1, 0) gives 2; a zero component leaves its bit clear.
void SetPlaneSignbits(plane_t *plane) {
  int bits = 0;
  for (int j = 0; j < 3; j++) {
    if (plane->normal[j] < 0) bits |= 1 << j;
  }
  plane->signbits = static_cast<byte>(bits);
}

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *p) {
  // For an axial plane the type doubles as the coordinate index, so one comparison per side is
  // enough.
  if (p->type < PLANE_NON_AXIAL) {
    if (p->dist <= mins[p->type]) return SIDE_FRONT;
    if (p->dist >= maxs[p->type]) return SIDE_BACK;
    return SIDE_CROSS;
  }
  // d[0] collects the corner farthest along the normal, d[1] the nearest.
  float d[2] = {0, 0};
  if (p->signbits < 8) {
    for (int i = 0; i < 3; i++) {
      int b = (p->signbits >> i) & 1;
      // A negative normal component swaps the roles: mins then goes to d[0], because the smaller
      // coordinate reaches farther along the normal.
      d[b] += p->normal[i] * maxs[i];
      d[b ^ 1] += p->normal[i] * mins[i];
    }
  }
  int sides = 0;
  if (d[0] >= p->dist) sides = SIDE_FRONT;
  if (d[1] < p->dist) sides |= SIDE_BACK;
  return sides;
}

// The points (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,-1), so the side from which they run
// clockwise is the front. Points on one line give a zero cross product and false, with plane[3]
// not written.
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t d1, d2;
  VectorSubtract(b, a, d1);
  VectorSubtract(c, a, d2);
  CrossProduct(d2, d1, plane);
  if (VectorNormalize(plane) == 0) return false;
  plane[3] = DotProduct(a, plane);
  return true;
}

// Any output may be null. The angles are all read before the first write. Zero angles give forward
// (1,0,0), right (0,-1,0) and up (0,0,1).
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
  float angle = DEG2RAD(angles[YAW]);
  float sy = static_cast<float>(sin(angle)), cy = static_cast<float>(cos(angle));
  angle = DEG2RAD(angles[PITCH]);
  float sp = static_cast<float>(sin(angle)), cp = static_cast<float>(cos(angle));
  angle = DEG2RAD(angles[ROLL]);
  float sr = static_cast<float>(sin(angle)), cr = static_cast<float>(cos(angle));
  if (forward) {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
  }
  if (right) {
    right[0] = -sr * sp * cy + cr * sy;
    right[1] = -sr * sp * sy - cr * cy;
    right[2] = -sr * cp;
  }
  if (up) {
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
  }
}

void vectoangles(const vec3_t value1, vec3_t angles) {
  float yaw, pitch;
  // Straight up or down leaves yaw undefined, so 0 is chosen. Up ends as pitch -90, down as -270,
  // the same direction as 90.
  if (value1[1] == 0 && value1[0] == 0) {
    yaw = 0;
    pitch = value1[2] > 0 ? 90 : 270;
  } else {
    if (value1[0]) {
      yaw = static_cast<float>(atan2(value1[1], value1[0]) * 180 / M_PI);
    } else if (value1[1] > 0) {
      yaw = 90;
    } else {
      yaw = 270;
    }
    if (yaw < 0) yaw += 360;
    float forward = static_cast<float>(sqrt(value1[0] * value1[0] + value1[1] * value1[1]));
    pitch = static_cast<float>(atan2(value1[2], forward) * 180 / M_PI);
    if (pitch < 0) pitch += 360;
  }
  angles[PITCH] = -pitch;
  angles[YAW] = yaw;
  angles[ROLL] = 0;
}

// The output must not be one of the inputs, which are still being read while it is filled.
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
    }
  }
}

void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out) {
  out[0] = DotProduct(in, matrix[0]);
  out[1] = DotProduct(in, matrix[1]);
  out[2] = DotProduct(in, matrix[2]);
}

void AxisClear(vec3_t axis[3]) {
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
}

void AxisCopy(const vec3_t in[3], vec3_t out[3]) {
  VectorCopy(in[0], out[0]);
  VectorCopy(in[1], out[1]);
  VectorCopy(in[2], out[2]);
}

// Projects the unit vector normal out of p: dst = p - ((p·n)/|n|²) * (n/|n|²). The double
// division matches the plain projection only for a unit normal, which is what callers pass.
static void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
  float inv_denom = 1.0f / DotProduct(normal, normal);
  float d = DotProduct(normal, p) * inv_denom;
  vec3_t n;
  VectorScale(normal, inv_denom, n);
  dst[0] = p[0] - d * n[0];
  dst[1] = p[1] - d * n[1];
  dst[2] = p[2] - d * n[2];
}

// Projects the axis on which src is smallest, the one farthest from parallel to it, so the
// projection cannot vanish for a unit src. For (0,0,1) the result is (1,0,0).
void PerpendicularVector(vec3_t dst, const vec3_t src) {
  int pos = 0;
  float minelem = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (fabsf(src[i]) < minelem) {  // strictly smaller: ties keep the lower axis
      pos = i;
      minelem = fabsf(src[i]);
    }
  }
  vec3_t tempvec = {0, 0, 0};
  tempvec[pos] = 1.0f;
  ProjectPointOnPlane(dst, tempvec, src);
  VectorNormalize(dst);
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
  // A vector surely not parallel to forward: its components rotated and one negated.
  right[1] = -forward[0];
  right[2] = forward[1];
  right[0] = forward[2];
  float d = DotProduct(right, forward);
  // Takes out the part along forward; this leaves a perpendicular vector only if forward has unit
  // length.
  VectorMA(right, -d, forward, right);
  VectorNormalize(right);
  CrossProduct(right, forward, up);
}

// Changes to a frame whose third axis is dir, turns about that axis, and changes back. dir must be
// a unit vector, and dst must not be point, whose components are read after dst[0] is written.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
  vec3_t vr, vup, vf;
  VectorCopy(dir, vf);
  PerpendicularVector(vr, dir);
  CrossProduct(vr, vf, vup);

  float m[3][3], im[3][3];
  for (int i = 0; i < 3; i++) {
    m[i][0] = vr[i];
    m[i][1] = vup[i];
    m[i][2] = vf[i];
  }
  for (int i = 0; i < 3; i++) {
    // The frame's axes are perpendicular unit vectors, so the transpose serves as the inverse.
    for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
  }

  float rad = DEG2RAD(degrees);
  // The frame is left-handed, which offsets the signs here: turning (1,0,0) by 90 degrees about
  // (0,0,1) gives (0,1,0).
  float zrot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  zrot[0][0] = static_cast<float>(cos(rad));
  zrot[0][1] = static_cast<float>(sin(rad));
  zrot[1][0] = static_cast<float>(-sin(rad));
  zrot[1][1] = static_cast<float>(cos(rad));

  float tmpmat[3][3], rot[3][3];
  MatrixMultiply(m, zrot, tmpmat);
  MatrixMultiply(tmpmat, im, rot);
  for (int i = 0; i < 3; i++) dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
}

int ClampChar(int i) {
  if (i < -128) return -128;
  if (i > 127) return 127;
  return i;
}

// Each channel is converted toward zero and cut to its low 8 bits; the conversion goes
// through a 64-bit integer so that negative inputs stay defined, and a NaN or a value beyond
// that range, whose conversion would be undefined, gives 0.
static byte ChannelByte(float v) {
  double scaled = static_cast<double>(v) * 255;
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return 0;
  // Values wrap instead of clamping: 2.0 becomes 510 and then 254.
  return static_cast<byte>(static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xff);
}

const vec4_t g_color_table[8] = {
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
};

// Memory holds red, green, blue, alpha in that order on any machine, so the word's numeric value
// depends on byte order.
uint32_t ColorBytes4(float r, float g, float b, float a) {
  byte bytes[4] = {ChannelByte(r), ChannelByte(g), ChannelByte(b), ChannelByte(a)};
  uint32_t word;
  memcpy(&word, bytes, 4);
  return word;
}

float X_acos(float c) {
  float angle = static_cast<float>(acos(c));
  if (angle > static_cast<float>(M_PI)) return static_cast<float>(M_PI);
  if (angle < -static_cast<float>(M_PI)) return static_cast<float>(M_PI);
  return angle;
}

int X_isnan(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  // Dropping the sign leaves infinity exactly at 0x7f800000; only NaNs lie above it.
  return (bits & 0x7fffffffu) > 0x7f800000u ? 1 : 0;
}
