#include "desktop/page_bridge.hpp"

#include "desktop/page_answer.hpp"
#include "desktop/page_interface.hpp"
#include "desktop/page_message.hpp"
#include "desktop/permissions.hpp"
#include "desktop/shell_operations.hpp"
#include "desktop/string_literal.hpp"
#include "log/log.hpp"

#include <fmt/format.h>

#include <memory>

namespace brask::desktop {
namespace {

constexpr const char* kLabelKey = "brask-window-label";

// The message's text, read whole. The engine's own conversion to UTF-8 stops
// short at a lone surrogate without a sign, so the text comes by way of its JSON
// literal, which writes such a unit as an escape (see read_string_literal).
Result<std::string> message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return fail("The message is no string");
    std::unique_ptr<char, decltype(&g_free)> literal(jsc_value_to_json(value, 0), g_free);
    if (!literal) return fail("The message cannot be written as JSON");
    return read_string_literal(literal.get());
}

// A call {page, id, name, args}; the message is read and let go here, and the
// answer comes later through the page's document name and call id.
void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    App& app = *static_cast<App*>(data);
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    Result<std::string> text = message_text(result);
    std::optional<PageMessage> call = text ? read_page_message(*text) : std::nullopt;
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
