#pragma once
// Shared modules of our own, installed beside the executable and opened on
// first use, so that only the processes that need a module's libraries (GTK,
// the GLib desktop bus) load them. A module exports one C function that
// returns its table of functions, whose first member is the table's version.
#include <string>

#include "result.hpp"

// Opens `file` (RTLD_LOCAL, never closed) and returns what its `entry`
// returns; fails with the loader's reason, or when the table is not of
// `version` (a module of another build).
Result<const void*> open_own_module(const std::string& file, const char* entry, int version);

// Where modules are looked for instead of the executable's folder, for a
// process whose executable lies elsewhere (a test). Call before opening any.
void set_own_module_folder(std::string folder);
