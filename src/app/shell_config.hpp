#pragma once
// What the desktop shell is built from: the compiled-in application context.
#include "desktop/app_context.hpp"
#include "desktop/shell.hpp"

#include <string>
#include <vector>

namespace brask {

// The shell's configuration for `context`, which must outlive the shell.
desktop::ShellConfig shell_config(const desktop::AppContext& context, std::vector<std::string> args);

}  // namespace brask
