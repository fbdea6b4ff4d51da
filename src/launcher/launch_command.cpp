#include "launcher/launch_command.hpp"

#include <exception>
#include <utility>

#include "launcher/process_launch.hpp"
#include "runtime/task.hpp"

namespace brask::launcher {
namespace {

// Clears the launching flag however the command ends. Only this command touches
// the flag and none of its holders can fail, so the lock cannot be poisoned here.
struct LaunchingFlag {
    Guarded<bool>& flag;
    ~LaunchingFlag() { (void)flag.set(false); }
};

}  // namespace

runtime::Task<Result<std::string>> launch_game(AppState& state) {
    auto claimed = state.launching.with([](bool& busy) { return !std::exchange(busy, true); });
    if (!claimed) co_return fail(kPoisonedLockText);
    if (!*claimed) co_return fail("Game launch already in progress.");
    LaunchingFlag release{state.launching};

    std::string binary = game_binary_name(state);
    auto install_dir = state.install_dir.get();
    if (!install_dir) co_return fail(kPoisonedLockText);

    // Named first: a lambda built inside the co_await expression is destroyed
    // twice by GCC 12.
    auto job = [dir = std::move(*install_dir), binary = std::move(binary)] { return launch_game_process(dir, binary); };
    try {
        co_return co_await runtime::run_blocking(std::move(job));
    } catch (...) {
        co_return fail("Launch task panicked: " + runtime::describe_exception(std::current_exception()));
    }
}

}  // namespace brask::launcher
