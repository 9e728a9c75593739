#pragma once
// The editor's top panel.
struct EditorApp;
class Gui;

// Contents of the "toolbar" panel for one frame.
void show_toolbar_panel(EditorApp& app, Gui& gui);
