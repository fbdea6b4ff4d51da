#include "desktop/shell_operations.hpp"

#include "desktop/events.hpp"
#include "log/page.hpp"

#include <fmt/format.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace brask::desktop {
namespace {

using json = nlohmann::json;
using Operation = std::function<Result<json>(WindowEntry& caller, const json& args)>;

std::string text_arg(const json& args, const char* key) {
    auto found = args.find(key);
    return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::int64_t> integer_arg(const json& args, const char* key) {
    auto found = args.find(key);
    if (found == args.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<std::int64_t>();
}

// Window operations act on `label` when given, else on the calling window.
Operation window_operation(Status (*operation)(App&, std::string_view)) {
    return [operation](WindowEntry& caller, const json& args) -> Result<json> {
        std::string label = text_arg(args, "label");
        if (label.empty()) label = caller.label;
        if (auto done = operation(*caller.app, label); !done) return fail(done.error());
        return json(nullptr);
    };
}

Result<json> listen(WindowEntry& caller, const json& args) {
    auto handler = integer_arg(args, "handler");
    if (!handler) return fail("invalid args `handler` for command `listen`");
    auto id = add_listener(*caller.app, text_arg(args, "event"), caller.label, *handler);
    if (!id) return fail(id.error());
    return json(*id);
}

Result<json> unlisten(WindowEntry& caller, const json& args) {
    auto id = integer_arg(args, "eventId");
    if (!id) return fail("invalid args `eventId` for command `unlisten`");
    remove_listener(*caller.app, text_arg(args, "event"), *id);
    return json(nullptr);
}

Result<json> emit(WindowEntry& caller, const json& args) {
    auto payload = args.find("payload");
    emit_event(*caller.app, text_arg(args, "event"), payload == args.end() ? "null" : payload->dump());
    return json(nullptr);
}

Result<json> open_link(WindowEntry& caller, const json& args) {
    std::string url = text_arg(args, "path");
    const auto& allowed = caller.app->config.link_allowed;
    if (!allowed || !allowed(url)) return fail(fmt::format("Not allowed to open the link: {}", url));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(fmt::format("Failed to open {}: {}", url, text));
    }
    return json(nullptr);
}

Result<json> notify(WindowEntry&, const json& args) {
    json options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    std::string title = text_arg(options, "title");
    std::string body = text_arg(options, "body");
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) {
        std::string text = error ? error->message : "no notification service";
        g_clear_error(&error);
        return fail(fmt::format("The notification could not be shown: {}", text));
    }
    return json(nullptr);
}

Result<json> exit_program(WindowEntry& caller, const json& args) {
    quit(*caller.app, static_cast<int>(integer_arg(args, "code").value_or(0)));
    return json(nullptr);
}

Result<json> restart(WindowEntry& caller, const json&) {
    if (auto done = restart_program(*caller.app); !done) return fail(done.error());
    return json(nullptr);
}

Result<json> page_log(WindowEntry&, const json& args) {
    // An empty location is still a location ("webview:"); only a missing one is not.
    auto location = args.find("location");
    std::optional<std::string_view> where;
    if (location != args.end() && location->is_string()) where = location->get_ref<const std::string&>();
    log::write_from_page(static_cast<int>(integer_arg(args, "level").value_or(0)), text_arg(args, "message"), where);
    return json(nullptr);
}

const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = {
        {"plugin:window|show", window_operation(show_window)},
        {"plugin:window|minimize", window_operation(minimize_window)},
        {"plugin:window|close", window_operation(request_close_window)},
        {"plugin:window|set_focus", window_operation(focus_window)},
        {"plugin:window|start_dragging", window_operation(start_dragging_window)},
        {"plugin:window|internal_toggle_maximize", window_operation(toggle_maximize_window)},
        {"plugin:event|listen", listen},
        {"plugin:event|unlisten", unlisten},
        {"plugin:event|emit", emit},
        {"plugin:shell|open", open_link},
        {"plugin:notification|is_permission_granted", [](WindowEntry&, const json&) -> Result<json> { return true; }},
        {"plugin:notification|request_permission",
         [](WindowEntry&, const json&) -> Result<json> { return json("granted"); }},
        {"plugin:notification|notify", notify},
        {"plugin:process|exit", exit_program},
        {"plugin:process|restart", restart},
        {"plugin:log|log", page_log},
    };
    return table;
}

}  // namespace

void call_shell_operation(WindowEntry& caller, const std::string& name, const json& args, Responder respond) {
    auto found = operations().find(name);
    if (found == operations().end()) {
        // Granted to the pages, but nothing here uses it.
        respond(fail(fmt::format("The operation {} is not provided by this launcher", name)));
        return;
    }
    auto answer = found->second(caller, args);
    respond(answer ? Result<std::string>(answer->dump()) : Result<std::string>(fail(answer.error())));
}

Status restart_program(App& app) {
    if (app.config.args.empty()) return fail("The program's command line is unknown");
    std::vector<char*> argv;
    for (auto& arg : app.config.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The new start must find the instance free: the guard's descriptors close on
    // exec, so it is given up exactly when execv succeeds and kept when it fails.
    ::execv("/proc/self/exe", argv.data());
    return fail(fmt::format("The program could not restart: {} (os error {})", std::strerror(errno), errno));
}

}  // namespace brask::desktop
