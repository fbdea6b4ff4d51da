#include "app/run.hpp"

#include "config/channel.hpp"
#include "config/identity.hpp"
#include "desktop/app_context.hpp"
#include "desktop/shell.hpp"
#include "desktop/single_instance.hpp"
#include "app/command_dispatcher.hpp"
#include "app/setup_hook.hpp"
#include "app/shell_config.hpp"
#include "app/window_handlers.hpp"
#include "log/glib_route.hpp"
#include "log/install.hpp"
#include "log/log.hpp"
#include "platform/standard_streams.hpp"
#include "platform/user_folders.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace brask {
namespace {

namespace fs = std::filesystem;

constexpr int kFailureStatus = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(kFailureStatus);
}

// The folder of the running executable, or "." when it cannot be found.
fs::path program_folder() {
    auto folder = platform::executable_dir();
    return folder && !folder->empty() ? *folder : fs::path(".");
}

struct ContextJob {
    desktop::AssetTable pages;
    std::optional<desktop::AppContext> context;
};

void* context_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(desktop::context_thread_body(job->pages));
    } catch (...) {
        // Reported by the waiting thread.
    }
    return nullptr;
}

// The application context is built on a thread with a large stack of its own,
// while this thread waits.
desktop::AppContext build_context_on_thread() {
    ContextJob job{desktop::embedded_asset_table(), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) + " (os error " +
             std::to_string(error) + ")");
    pthread_join(thread, nullptr);
    if (!job.context) stop("The application context failed during creation");
    return std::move(*job.context);
}

}  // namespace

int run(int argc, char** argv) {
    platform::ensure_standard_streams();
    std::vector<std::string> args(argv, argv + argc);

    const fs::path folder = program_folder();
    const fs::path install_folder = folder / "app";
    std::error_code ignored;
    fs::create_directories(install_folder, ignored);
    fs::create_directories(folder / "logs", ignored);

    // A malformed channel text stops the program here, before any window exists.
    const config::ChannelEntry& channel = config::channel();
    const std::string running_error = "error while running " + channel.product_name;

    // Lives until the process ends: a task of the runtime may still hold it while
    // the program quits.
    AppState& state = *new AppState(install_folder);
    const desktop::AppContext context = build_context_on_thread();

    // A second start hands over to the first before it logs anything. A guard
    // that another user could reach or holds is no guard: the program stops.
    desktop::InstanceClaim instance = desktop::claim_instance(config::kIdentifier, args);
    if (!instance.refused.empty()) stop(instance.refused);
    if (instance.other_instance) return 0;

    auto log_setup = log::standard_log_setup(folder, config::kIdentifier, context.product_info.name,
                                             channel.product_name);
    // Without a log there is nowhere else to say why: standard error gets the
    // reason, then the product's line.
    if (!log_setup) stop(log_setup.error() + "\n" + running_error);
    if (auto installed = log::install(*log_setup); !installed) stop(installed.error() + "\n" + running_error);
    log::route_glib_messages();
    log::info(log::kShell, "Channel (baked in): {}", channel.channel);

    desktop::ShellHooks hooks{
        .setup = [&state](desktop::App& app) { return setup_app(app, state); },
        .close_requested = [&state](desktop::App& app,
                                    std::string_view label) { return on_main_window_event(app, state, label); },
        .second_start = [](desktop::App& app, desktop::SecondStart start) { on_second_instance(app, start); },
        .command = [&state](desktop::App& app, std::string_view name, desktop::Responder respond) {
            return command_dispatcher({app, state}, name, std::move(respond));
        },
    };
    auto status = desktop::run_shell(shell_config(context, std::move(args)), std::move(hooks), instance.guard.get());
    if (!status) {
        // Standard error gets the product's own line; the log keeps the reason.
        log::error(log::kShell, "{}", status.error());
        stop(running_error);
    }
    return *status;
}

}  // namespace brask
