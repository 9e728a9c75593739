#pragma once
// The desktop's native save-file dialog.
#include <optional>
#include <string>

struct SaveDialogOptions {
    std::string start_folder;
    std::string default_name;
    std::string filter_name;    // one file-type filter,
    std::string filter_pattern; // e.g. "*.png"
};

// Runs the dialog modally and returns the chosen path; none when the user
// cancels or no dialog can be shown (no display).
std::optional<std::string> run_save_dialog(const SaveDialogOptions& options);
