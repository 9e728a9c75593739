#pragma once
// The annotation editor window.
#include <cstdint>

#include "capture.hpp"
#include "result.hpp"

// Returns when the window has closed; an error is the window toolkit's.
Result<void> run_editor(CapturedImage capture, bool area, uint64_t delay);
