#include "result.hpp"

#include <cstring>

Error system_error(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return Error{std::string(text) + " (os error " + std::to_string(code) + ")", {}};
}
