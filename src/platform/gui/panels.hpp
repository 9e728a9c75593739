#pragma once
// Window-filling panels for faces laid out top, bottom, then the rest.
#include <functional>

#include <imgui.h>

// A panel across the top, as tall as its contents; returns its height.
float show_top_panel(const char* id, ImVec2 screen, const std::function<void()>& contents);
// A one-line panel across the bottom; returns its height.
float show_bottom_panel(const char* id, ImVec2 screen, const std::function<void()>& contents);
// A panel over the rectangle from `min` to `max`; unframed, it has no padding,
// border or background. Scrollable, it scrolls contents taller than itself.
void show_central_panel(const char* id, ImVec2 min, ImVec2 max, bool framed, const std::function<void()>& contents,
                        bool scrollable = false);
