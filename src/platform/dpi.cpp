/*
 * Does nothing on this platform, so call order does not matter.
 */
#include "platform/dpi.hpp"

void make_process_dpi_aware() {}
