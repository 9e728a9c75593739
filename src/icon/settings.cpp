#include "icon/settings.hpp"

Result<void> run_settings() { return fail("the settings window is not built yet"); }
