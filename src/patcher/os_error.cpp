#include "patcher/os_error.hpp"

#include <fmt/format.h>

namespace brask::patcher {

std::string os_error_text(int errno_value) {
    return os_error_text(std::error_code(errno_value, std::generic_category()));
}

std::string os_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace brask::patcher
