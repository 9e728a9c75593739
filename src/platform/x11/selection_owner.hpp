#pragma once
// Owning the X11 CLIPBOARD selection with PNG data and serving it to every
// program that pastes, until another program takes the selection over.
#include <cstdint>
#include <functional>
#include <vector>

#include "result.hpp"

// Opens the display, takes the selection with a server timestamp, calls
// `owned` once the server names us as its owner, offers the data to a
// running clipboard manager, and then answers TARGETS, TIMESTAMP, MULTIPLE
// and image/png (INCR for large data). Returns once the selection has gone
// to another owner and the transfers under way have finished or timed out.
Result<void> serve_clipboard_png(const std::vector<uint8_t>& png, const std::function<void()>& owned);
