#pragma once
// The annotation editor window.
#include <cstdint>

#include "capture.hpp"
#include "result.hpp"

// Starts the window's slow start-up on other threads; call it before the grab
// so that both go on at once (the window itself waits for the screenshot).
void prepare_editor();
// When no editor follows after all.
void cancel_editor();

// Returns when the window has closed; an error is the window toolkit's.
Result<void> run_editor(CapturedImage capture, bool area, uint64_t delay);
