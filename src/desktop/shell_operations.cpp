#include "desktop/shell_operations.hpp"

#include "desktop/desktop_notification.hpp"
#include "desktop/events.hpp"
#include "desktop/open_uri.hpp"
#include "log/page.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace brask::desktop {
namespace {

using json = nlohmann::json;
// An operation answers through the responder, at once or when its work is done.
using Operation =
    std::function<void(WindowEntry& caller, std::string_view page, const json& args, Responder respond)>;
using ImmediateOperation = std::function<Result<json>(WindowEntry& caller, const json& args)>;

Operation answered_at_once(ImmediateOperation operation) {
    return [operation = std::move(operation)](WindowEntry& caller, std::string_view, const json& args,
                                              Responder respond) {
        auto answer = operation(caller, args);
        respond(answer ? Result<std::string>(answer->dump()) : Result<std::string>(fail(answer.error())));
    };
}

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
ImmediateOperation window_operation(Status (*operation)(App&, std::string_view)) {
    return [operation](WindowEntry& caller, const json& args) -> Result<json> {
        std::string label = text_arg(args, "label");
        if (label.empty()) label = caller.label;
        if (auto done = operation(*caller.app, label); !done) return fail(done.error());
        return json(nullptr);
    };
}

// The listener belongs to the calling document.
void listen(WindowEntry& caller, std::string_view page, const json& args, Responder respond) {
    auto handler = integer_arg(args, "handler");
    if (!handler) {
        respond(fail("invalid args `handler` for command `listen`"));
        return;
    }
    auto id = add_listener(*caller.app, text_arg(args, "event"), caller.label, std::string(page), *handler);
    respond(id ? Result<std::string>(json(*id).dump()) : Result<std::string>(fail(id.error())));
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

// Answered when the desktop has started the default program, or failed to.
void open_link(WindowEntry& caller, std::string_view, const json& args, Responder respond) {
    std::string url = text_arg(args, "path");
    const auto& allowed = caller.app->config.link_allowed;
    if (!allowed || !allowed(url)) {
        respond(fail(fmt::format("Not allowed to open the link: {}", url)));
        return;
    }
    open_uri(url, [url, respond = std::move(respond)](Status opened) {
        if (opened)
            respond(json(nullptr).dump());
        else
            respond(fail(fmt::format("Failed to open {}: {}", url, opened.error())));
    });
}

// Answered when the notification service has taken the notification, or the bus
// has given up on it.
void notify(WindowEntry& caller, std::string_view, const json& args, Responder respond) {
    json options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    Notification notification{caller.app->config.product_name, text_arg(options, "title"), text_arg(options, "body")};
    show_notification(notification, [respond = std::move(respond)](Status shown) {
        if (shown)
            respond(json(nullptr).dump());
        else
            respond(fail(fmt::format("The notification could not be shown: {}", shown.error())));
    });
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
        {"plugin:window|show", answered_at_once(window_operation(show_window))},
        {"plugin:window|minimize", answered_at_once(window_operation(minimize_window))},
        {"plugin:window|close", answered_at_once(window_operation(request_close_window))},
        {"plugin:window|set_focus", answered_at_once(window_operation(focus_window))},
        {"plugin:window|start_dragging", answered_at_once(window_operation(start_dragging_window))},
        {"plugin:window|internal_toggle_maximize", answered_at_once(window_operation(toggle_maximize_window))},
        {"plugin:event|listen", listen},
        {"plugin:event|unlisten", answered_at_once(unlisten)},
        {"plugin:event|emit", answered_at_once(emit)},
        {"plugin:shell|open", open_link},
        {"plugin:notification|is_permission_granted",
         answered_at_once([](WindowEntry&, const json&) -> Result<json> { return true; })},
        {"plugin:notification|request_permission",
         answered_at_once([](WindowEntry&, const json&) -> Result<json> { return json("granted"); })},
        {"plugin:notification|notify", notify},
        {"plugin:process|exit", answered_at_once(exit_program)},
        {"plugin:process|restart", answered_at_once(restart)},
        {"plugin:log|log", answered_at_once(page_log)},
    };
    return table;
}

}  // namespace

void call_shell_operation(WindowEntry& caller, std::string_view page, const std::string& name, const json& args,
                          Responder respond) {
    auto found = operations().find(name);
    if (found == operations().end()) {
        // Granted to the pages, but nothing here uses it.
        respond(fail(fmt::format("The operation {} is not provided by this launcher", name)));
        return;
    }
    found->second(caller, page, args, std::move(respond));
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
