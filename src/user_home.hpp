#pragma once
// The home folder that the password database gives the current user.
#include <string>

#include "result.hpp"

Result<std::string> password_database_home();
