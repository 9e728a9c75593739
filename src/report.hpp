#pragma once
// The report written to standard error when a command fails.
#include <string>

#include "result.hpp"

// "Error: " and the message, then a "Caused by:" block when the error has causes.
std::string format_failure_report(const Error& error);
