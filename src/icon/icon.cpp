#include "icon/icon.hpp"

// Stand-in until the icon renderer lands: no pixels.
std::vector<uint8_t> render_icon(uint32_t, uint32_t) { return {}; }
