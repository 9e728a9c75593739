#pragma once
// The clipboard service: copied PNG data is handed to a small owner process,
// lumenkite-clipboard, which keeps it on the X11 clipboard after we exit.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "result.hpp"

// How long a copy may take before it counts as failed.
constexpr std::chrono::milliseconds CLIPBOARD_TIMEOUT{5000};

// lumenkite-clipboard beside the running executable.
Result<std::string> clipboard_helper_path();

// Starts `helper` in a session of its own, hands it the PNG data and returns
// once it reports that it owns the CLIPBOARD selection. Fails when it cannot
// start, stops, or does not report within `timeout`; it is then ended.
Result<void> publish_clipboard_png(const std::string& helper, std::span<const uint8_t> png,
                                   std::chrono::milliseconds timeout = CLIPBOARD_TIMEOUT);
