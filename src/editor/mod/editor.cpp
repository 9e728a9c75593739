#include "editor/mod/editor.hpp"

// Open hand-over: until the editor window exists, a capture ends after "grabbed".
Result<void> run_editor(CapturedImage, bool, uint64_t) { return {}; }
