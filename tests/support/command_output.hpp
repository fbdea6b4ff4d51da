#pragma once
#include <string>

namespace brask::testing {

// What a shell command prints on its standard output ("" when it cannot start).
std::string command_output(const std::string& command);

}  // namespace brask::testing
