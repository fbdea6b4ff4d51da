#include "desktop/page_bridge.hpp"

#include "desktop/page_answer.hpp"
#include "desktop/page_interface.hpp"
#include "desktop/page_message.hpp"
#include "desktop/permissions.hpp"
#include "desktop/shell_operations.hpp"
#include "log/log.hpp"

#include <fmt/format.h>

namespace brask::desktop {
namespace {

constexpr const char* kLabelKey = "brask-window-label";

// The message's text, read whole: its length counts, not a terminating NUL.
std::string message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return {};
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

// A call {page, id, name, args}; the message is read and let go here, and the
// answer comes later through the page's document name and call id.
void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    App& app = *static_cast<App*>(data);
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    std::optional<PageMessage> call = read_page_message(message_text(result));
    if (!label || !call) {
        log::warn(log::kShell, "A page message that is no call was ignored");
        return;
    }
    Responder respond = page_responder(app, {label, call->page, call->id});
    WindowEntry* caller = find_window(app, label);
    if (!caller) {
        respond(fail("The calling window is gone"));
        return;
    }
    if (!call->name) {
        respond(fail("Malformed page call"));
        return;
    }
    dispatch_page_call(*caller, call->page, *call->name, call->args, respond);
}

}  // namespace

void attach_bridge(WindowEntry& entry, WebKitUserContentManager* manager) {
    g_object_set_data_full(G_OBJECT(manager), kLabelKey, g_strdup(entry.label.c_str()), g_free);
    std::string handler(kBridgeHandlerName);
    std::string signal = "script-message-received::" + handler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), entry.app);
    webkit_user_content_manager_register_script_message_handler(manager, handler.c_str());
}

void dispatch_page_call(WindowEntry& caller, std::string_view page, const std::string& name,
                        const Result<nlohmann::json>& args, Responder respond) {
    App& app = *caller.app;
    bool local = is_local_page(caller.view);
    if (name.starts_with("plugin:")) {
        if (!app.config.operation_allowed || !app.config.operation_allowed(name, caller.label, local)) {
            respond(fail(refusal_text(name)));
            return;
        }
        if (!args) {
            respond(fail(args.error()));
            return;
        }
        call_shell_operation(caller, page, name, *args, std::move(respond));
        return;
    }
    // The program's commands serve our own pages only, and read nothing from the
    // call: whatever arguments it carries, readable or not, are passed over.
    if (!local) {
        respond(fail(refusal_text(name)));
        return;
    }
    if (!app.hooks.command || !app.hooks.command(app, name, respond))
        respond(fail(fmt::format("Command {} not found", name)));
}

}  // namespace brask::desktop
