#include "editor/mod/toolbar.hpp"

// Nothing yet: the tests pick the tool by setting EditorApp::tool.
void show_toolbar_panel(EditorApp&, Gui&) {}
