#pragma once
// The selectable capture delays and how a delay reads.
#include <array>
#include <cstdint>
#include <string>

// Seconds; the tray's delay items and the settings window follow this order.
inline constexpr std::array<uint32_t, 5> DELAY_CHOICES{0, 3, 5, 7, 10};

inline std::string delay_label(uint32_t delay) {
    return delay == 0 ? std::string("Off") : std::to_string(delay) + " s";
}
