#include "app/command_bodies.hpp"

#include "config/channel.hpp"
#include "config/endpoints.hpp"
#include "desktop/app.hpp"
#include "desktop/single_instance.hpp"
#include "launcher/launch_command.hpp"
#include "app/remote_config_fetch.hpp"
#include "self_update/self_update.hpp"
#include "app/sync_commands.hpp"
#include "runtime/task.hpp"
#include "state/remote_config.hpp"

#include <nlohmann/json.hpp>

namespace brask {
namespace {

Result<std::string> as_text(Result<nlohmann::json> answer) {
    if (!answer) return fail(std::move(answer.error()));
    return answer->dump();
}

}  // namespace

Result<std::string> fetch_news_command(CommandContext c) { return as_text(fetch_news(c.state)); }
Result<std::string> launch_config_command(CommandContext c) { return as_text(launch_config(c.state)); }
Result<std::string> is_game_running_command(CommandContext c) { return as_text(is_game_running(c.state)); }
Result<std::string> is_game_installed_command(CommandContext c) { return as_text(is_game_installed(c.state)); }
Result<std::string> is_config_installed_command(CommandContext c) { return as_text(is_config_installed(c.state)); }
Result<std::string> get_available_resolutions_command(CommandContext) {
    return as_text(get_available_resolutions());
}

runtime::Task<Result<std::string>> fetch_remote_config_command(CommandContext c) {
    EmitEvent emit = desktop::event_emitter(c.app);
    auto config = co_await fetch_remote_config(c.state, std::move(emit));
    if (!config) co_return fail(std::move(config.error()));
    co_return to_json_text(*config);
}

runtime::Task<Result<std::string>> launch_game_command(CommandContext c) {
    auto answer = co_await launcher::launch_game(c.state);
    if (!answer) co_return fail(std::move(answer.error()));
    co_return nlohmann::json(*answer).dump();
}

// Asio's coroutine frames come from its own operator new (aligned_alloc) and go back through its own
// operator delete (free); with AddressSanitizer GCC 12 pairs that delete with the inlined aligned_alloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
runtime::Task<Result<std::string>> run_update_check_command(CommandContext c) {
    desktop::App* app = &c.app;
    // The installer gets the launcher's own arguments, without the program path.
    const auto& args = desktop::program_args(*app);
    std::vector<std::string> launcher_args(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // The installer may start the new launcher at once: the instance is free by then.
    auto setup = self_update::program_setup(
        std::move(launcher_args), [app] { if (app->instance_guard) app->instance_guard->release(); },
        [app](int code) { desktop::quit(*app, code); });
    EmitEvent emit = desktop::event_emitter(*app);
    // The check blocks on the network: run it on the blocking pool. (The job is
    // named before the co_await on purpose: see runtime/runtime.hpp.)
    auto job = [setup = std::move(setup), emit = std::move(emit)] {
        return self_update::run_update_check(setup, config::updater_endpoint_url(), config::channel().channel, emit);
    };
    auto answer = co_await runtime::run_blocking(std::move(job));
    co_return as_text(std::move(answer));
}
#pragma GCC diagnostic pop

}  // namespace brask
