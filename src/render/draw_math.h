// Number helpers shared by the drawing files: float to integer conversions that stay defined
// for any input, since positions from the service can be huge or not numbers at all.
#pragma once

#include <cstdint>
#include <raylib.h>  // Color, Vector3

// Truncation toward zero, limited to +-1e9 (far beyond any screen, and small enough that
// adding a screen size cannot overflow). NaN gives 0.
inline int trunc_int(float v) {
    constexpr float LIMIT = 1.0e9f;
    if (!(v == v)) return 0;
    if (v > LIMIT) v = LIMIT;
    if (v < -LIMIT) v = -LIMIT;
    return static_cast<int>(v);
}

// A colour channel: the truncated value's low 8 bits, as the formulas intend for inputs in
// range; anything out of range still gives a defined byte.
inline unsigned char channel(float v) {
    return static_cast<unsigned char>(static_cast<uint32_t>(trunc_int(v)) & 0xFFu);
}

inline Vector3 v3_sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float v3_dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float v3_length_sq(Vector3 a) { return v3_dot(a, a); }
