#pragma once
// Per-monitor DPI awareness. X11 already works in physical pixels, so there
// is nothing to switch; the call stays so that every process starts alike.
void make_process_dpi_aware();
