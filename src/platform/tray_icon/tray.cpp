#include "platform/tray_icon/tray.hpp"

Result<void> run_tray(uint32_t) { return fail("cannot start the tray: the tray icon is not built yet"); }
