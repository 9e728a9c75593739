#pragma once
// How the tray names its delay.
#include <cstdint>
#include <string>

#include "delay_choices.hpp"

inline std::string tray_tooltip(uint32_t delay) { return "Lumenkite \u2014 delay: " + delay_label(delay); }
