/*
 * Turns an Error into the text shown to the user, with a single cause indented by four spaces and
 * several causes numbered from 0.
 */
#include "report.hpp"

#include <cstdio>

namespace {

// Continuation lines of a multi-line cause keep the cause's indentation.
std::string indent_lines(const std::string& text, const std::string& indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

} // namespace

std::string format_failure_report(const Error& error) {
    std::string out = "Error: " + error.message;
    if (error.causes.size() == 1) {
        out += "\n\nCaused by:\n    " + indent_lines(error.causes[0], "    ");
    } else if (error.causes.size() > 1) {
        out += "\n\nCaused by:";
        for (size_t i = 0; i < error.causes.size(); ++i) {
            char index[32];
            // Five columns for the number and two for the colon and space make seven, the
            // indentation given to continuation lines below.
            std::snprintf(index, sizeof index, "%5zu", i);
            out += "\n" + std::string(index) + ": " + indent_lines(error.causes[i], std::string(7, ' '));
        }
    }
    out += "\n";
    return out;
}
