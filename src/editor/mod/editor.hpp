#pragma once
// The annotation editor window.
#include <cstdint>

#include "capture.hpp"
#include "result.hpp"

// Lets the grab run on a thread of its own while the editor starts: call it
// before any other thread starts.
void prepare_editor_threads();
// Starts the window's slow start-up; the grab may go on meanwhile (the window
// itself waits for the screenshot).
void prepare_editor();
// When no editor follows after all.
void cancel_editor();

// Returns when the window has closed; an error is the window toolkit's.
Result<void> run_editor(CapturedImage capture, bool area, uint64_t delay);
