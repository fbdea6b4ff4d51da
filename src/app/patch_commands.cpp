#include "app/patch_commands.hpp"

#include "patcher/patch_run.hpp"
#include "patcher/pre_flight.hpp"
#include "platform/taskbar.hpp"

namespace brask {

patcher::PatchHost desktop_patch_host(desktop::App& app) {
    desktop::App* shell = &app;
    patcher::PatchHost host;
    host.emit = desktop::event_emitter(app);
    host.show_taskbar_progress = [shell](unsigned value) {
        desktop::run_on_main_thread([shell, value] {
            if (desktop::has_window(*shell, "main")) platform::show_taskbar_progress(value);
        });
    };
    host.hide_taskbar_progress = [shell] {
        desktop::run_on_main_thread([shell] {
            if (desktop::has_window(*shell, "main")) platform::hide_taskbar_progress();
        });
    };
    return host;
}

runtime::Task<Result<std::string>> start_patching_command(CommandContext context) {
    auto run = patcher::start_patching(desktop_patch_host(context.app), context.state);
    co_return co_await std::move(run);
}

runtime::Task<Result<std::string>> check_for_updates_command(CommandContext context) {
    auto count = patcher::check_for_updates(desktop_patch_host(context.app), context.state);
    co_return co_await std::move(count);
}

}  // namespace brask
