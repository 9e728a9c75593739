#pragma once
// Rounding and float-to-integer conversion as the whole program does them:
// halves away from zero; conversions truncate toward zero, saturate at the
// target's limits, and turn NaN into 0.
#include <cmath>
#include <cstdint>
#include <concepts>
#include <limits>

inline float round_half_away(float v) { return std::round(v); }

template <std::integral T>
T saturate_cast(float v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<float>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The float nearest the maximum may lie above it, so compare with >=.
    if (v >= static_cast<float>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

template <std::integral T>
T saturate_cast(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// round() then clamp into a byte.
inline uint8_t round_to_byte(float v) {
    float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    if (r > 255.0f) return 255;
    return static_cast<uint8_t>(r);
}
