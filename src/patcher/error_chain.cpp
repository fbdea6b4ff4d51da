/*
 * Joins an error's text and its causes into one line, separated by arrows; with no causes the line
 * is the text alone.
 */
#include "patcher/error_chain.hpp"

namespace brask::patcher {

std::string format_error_chain(std::string_view text, std::span<const std::string> causes) {
    std::string line(text);
    for (const auto& cause : causes) {
        line += " → ";
        line += cause;
    }
    return line;
}

std::string format_error_chain(const http::Error& error) { return format_error_chain(error.text, error.causes); }

}  // namespace brask::patcher
