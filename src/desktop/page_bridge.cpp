#include "desktop/page_bridge.hpp"

#include "desktop/page_answer.hpp"
#include "desktop/page_interface.hpp"
#include "desktop/permissions.hpp"
#include "desktop/shell_operations.hpp"
#include "log/log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brask::desktop {
namespace {

constexpr const char* kLabelKey = "brask-window-label";

// The page interface names its document with 32 hexadecimal digits.
bool valid_page_name(const std::string& page) {
    return !page.empty() && page.size() <= 64 &&
           std::ranges::all_of(page, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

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
    nlohmann::json call = nlohmann::json::parse(message_text(result), nullptr, false);
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    auto field = [&call](const char* key) { return call.is_object() ? call.find(key) : call.end(); };
    auto page = field("page");
    auto id = field("id");
    if (!label || page == call.end() || !page->is_string() || !valid_page_name(page->get<std::string>()) ||
        id == call.end() || !id->is_number_integer()) {
        log::warn(log::kShell, "A page message that is no call was ignored");
        return;
    }
    Responder respond = page_responder(app, {label, page->get<std::string>(), id->get<std::int64_t>()});
    WindowEntry* caller = find_window(app, label);
    if (!caller) {
        respond(fail("The calling window is gone"));
        return;
    }
    auto name = field("name");
    if (name == call.end() || !name->is_string()) {
        respond(fail("Malformed page call"));
        return;
    }
    auto args = field("args");
    dispatch_page_call(*caller, name->get<std::string>(),
                       args != call.end() && args->is_object() ? *args : nlohmann::json::object(), respond);
}

}  // namespace

void attach_bridge(WindowEntry& entry, WebKitUserContentManager* manager) {
    g_object_set_data_full(G_OBJECT(manager), kLabelKey, g_strdup(entry.label.c_str()), g_free);
    std::string handler(kBridgeHandlerName);
    std::string signal = "script-message-received::" + handler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), entry.app);
    webkit_user_content_manager_register_script_message_handler(manager, handler.c_str());
}

void dispatch_page_call(WindowEntry& caller, const std::string& name, const nlohmann::json& args,
                        Responder respond) {
    App& app = *caller.app;
    bool local = is_local_page(caller.view);
    if (name.starts_with("plugin:")) {
        if (!app.config.operation_allowed || !app.config.operation_allowed(name, caller.label, local)) {
            respond(fail(refusal_text(name)));
            return;
        }
        call_shell_operation(caller, name, args, std::move(respond));
        return;
    }
    // The program's commands serve our own pages only.
    if (!local) {
        respond(fail(refusal_text(name)));
        return;
    }
    if (!app.hooks.command || !app.hooks.command(app, name, respond))
        respond(fail(fmt::format("Command {} not found", name)));
}

}  // namespace brask::desktop
