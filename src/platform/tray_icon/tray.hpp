#pragma once
// The tray process: icon, menu and worker processes.
#include <cstdint>

#include "result.hpp"

// Runs the tray's event loop; returns only with an error of its set-up.
Result<void> run_tray(uint32_t delay);
