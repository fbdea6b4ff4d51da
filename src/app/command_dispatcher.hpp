#pragma once
// The program's commands as the pages call them: a fixed table of names, each
// answered at once on the event loop or run as a task on the asynchronous
// runtime that answers when it ends.
#include "common/result.hpp"
#include "desktop/shell.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace brask {

// What the dispatcher supplies to a command; commands read nothing from the page.
struct CommandContext {
    desktop::App& app;
    AppState& state;
};

// Bodies answer a JSON text or an error text. An immediate body runs on the
// event-loop thread; a task body runs on the runtime.
using ImmediateBody = Result<std::string> (*)(CommandContext);
using TaskBody = runtime::Task<Result<std::string>> (*)(CommandContext);

struct Command {
    std::string_view name;
    std::variant<ImmediateBody, TaskBody> body;
};

// Every command, in one table (command_table.cpp).
std::span<const Command> command_table();

// Answers or starts the command `name` and returns true; false when no command
// bears the name (compared exactly, byte for byte).
bool command_dispatcher(CommandContext context, std::string_view name, desktop::Responder respond);

}  // namespace brask
