#pragma once
// An operating-system failure as it appears inside the patcher's texts:
// the system's message followed by its code.
#include <string>
#include <system_error>

namespace brask::patcher {

std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& error);

}  // namespace brask::patcher
