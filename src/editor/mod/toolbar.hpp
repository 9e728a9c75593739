#pragma once
// The editor's top panel.
struct EditorApp;
class Gui;

// Contents of the "toolbar" panel for one frame.
void show_toolbar_panel(EditorApp& app, Gui& gui);

// How much taller than one row the toolbar is in a window `window_width`
// points wide (0 where one row fits). Within a frame: it reads the style.
float toolbar_wrap_height(float window_width);
