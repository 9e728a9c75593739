#pragma once
// Replacing a file's content so that a failure never leaves a partial file.
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

// The file that writing to `path` replaces: the end of its symbolic links.
std::string resolve_link_target(const std::string& path);

// Writes `data` to a new file beside the target (the end of `path`'s links),
// syncs it and renames it over the target, keeping the old file's mode. A
// failure leaves the old file as it was and returns the system error. The new
// file has no name until just before the rename, so a process killed while it
// writes leaves nothing behind. Only where the folder may not be written but
// the target is a writable regular file is the target written in place; a
// failure there leaves it damaged, as any program writing it would.
Result<void> write_file_replacing(const std::string& path, std::span<const uint8_t> data);
Result<void> write_file_replacing(const std::string& path, std::string_view text);

// The same through a named temporary file, the way taken on a file system
// that refuses unnamed files; its own entry for tests.
Result<void> write_file_replacing_named(const std::string& path, std::span<const uint8_t> data);
