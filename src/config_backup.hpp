#pragma once
// Keeping a hand-edited config.toml that no longer reads before it is written over.
#include "result.hpp"

// Renames config.toml to config.toml.bak, replacing an older copy, when it is
// a file that cannot be read or does not parse. Nothing happens without one.
Result<void> back_up_unusable_config();
