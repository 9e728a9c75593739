#pragma once
// The settings window.
#include "result.hpp"

// Returns when the window has closed; an error is the window toolkit's.
Result<void> run_settings();
