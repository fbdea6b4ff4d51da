#include "app/command_dispatcher.hpp"

#include "runtime/task.hpp"

#include <algorithm>

namespace brask {
namespace {

// No command name is shorter or longer than these.
constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 25;

const Command* find_command(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    auto table = command_table();
    auto found = std::ranges::find(table, name, &Command::name);
    return found == table.end() ? nullptr : &*found;
}

// A body that throws is answered with the exception's text: every call gets
// exactly one answer, and nothing unwinds into the event loop.
Result<std::string> run_immediate(const ImmediateBody& body, CommandContext context) {
    try {
        return body(context);
    } catch (...) {
        return fail(runtime::describe_exception(std::current_exception()));
    }
}

runtime::Task<> run_task(TaskBody body, CommandContext context, desktop::Responder respond) {
    Result<std::string> answer = fail("");
    try {
        answer = co_await body(context);
    } catch (...) {
        answer = fail(runtime::describe_exception(std::current_exception()));
    }
    respond(std::move(answer));
}

}  // namespace

bool command_dispatcher(CommandContext context, std::string_view name, desktop::Responder respond) {
    const Command* command = find_command(name);
    if (!command) return false;
    if (auto* immediate = std::get_if<ImmediateBody>(&command->body)) {
        respond(run_immediate(*immediate, context));
    } else {
        // Started and left to run; its answer comes when it ends.
        runtime::spawn(run_task(std::get<TaskBody>(command->body), context, std::move(respond)));
    }
    return true;
}

}  // namespace brask
