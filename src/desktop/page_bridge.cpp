#include "desktop/page_bridge.hpp"

#include "desktop/page_interface.hpp"
#include "desktop/permissions.hpp"
#include "desktop/shell_operations.hpp"

#include <fmt/format.h>

#include <memory>

namespace brask::desktop {
namespace {

constexpr const char* kLabelKey = "brask-window-label";

// One pending page promise. Settled exactly once, on the event-loop thread; a
// call dropped without an answer is rejected rather than left hanging.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (!answered_) settle(fail("The call ended without an answer"));
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    void settle(const Result<std::string>& answer) {
        if (answered_) return;
        answered_ = true;
        if (answer) {
            JSCValue* value = jsc_value_new_string(context_, answer->c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_, answer.error().c_str());
        }
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

// The handle may be dropped on any thread; it is released on the event loop.
Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto* raw = new PendingReply(reply, jsc_value_get_context(message));
    std::shared_ptr<PendingReply> pending(raw, [](PendingReply* p) { run_on_main_thread([p] { delete p; }); });
    return [pending](Result<std::string> answer) {
        run_on_main_thread([pending, answer = std::move(answer)] { pending->settle(answer); });
    };
}

gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    App& app = *static_cast<App*>(data);
    Responder respond = make_responder(reply, message);
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    WindowEntry* caller = label ? find_window(app, label) : nullptr;
    if (!caller) {
        respond(fail("The calling window is gone"));
        return TRUE;
    }
    nlohmann::json call;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        call = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    auto name = call.is_object() ? call.find("name") : call.end();
    if (!call.is_object() || name == call.end() || !name->is_string()) {
        respond(fail("Malformed page call"));
        return TRUE;
    }
    auto args = call.find("args");
    dispatch_page_call(*caller, name->get<std::string>(),
                       args != call.end() && args->is_object() ? *args : nlohmann::json::object(), respond);
    return TRUE;
}

}  // namespace

void attach_bridge(WindowEntry& entry, WebKitUserContentManager* manager) {
    g_object_set_data_full(G_OBJECT(manager), kLabelKey, g_strdup(entry.label.c_str()), g_free);
    std::string handler(kBridgeHandlerName);
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), entry.app);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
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
