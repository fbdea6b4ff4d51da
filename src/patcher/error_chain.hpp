#pragma once
// An error with its causes as one line: its own text, then " → " and each cause
// in turn, outermost first.
#include <span>
#include <string>
#include <string_view>

#include "http/error.hpp"

namespace brask::patcher {

std::string format_error_chain(std::string_view text, std::span<const std::string> causes);
std::string format_error_chain(const http::Error& error);

}  // namespace brask::patcher
