#pragma once
// The user's well-known folders. Neither has to exist on disk.
#include <string>

#include "result.hpp"

// XDG_PICTURES_DIR from user-dirs.dirs, else $HOME/Pictures; fails without HOME
// when the setting needs it.
Result<std::string> pictures_folder();

// $HOME, else the home folder of the password database.
Result<std::string> profile_folder();

// The folder that a user-dirs.dirs line `XDG_<name>_DIR="..."` names, the last
// such line winning; lines that xdg-user-dirs would not write are skipped.
// Empty when the text has no usable line for `name`.
std::string parse_user_dir(const std::string& text, const std::string& name, const std::string& home);
