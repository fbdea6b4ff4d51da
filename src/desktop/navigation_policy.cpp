/*
 * Decides, for each navigation or new-window request of a view, whether it loads, goes to the
 * default program, or is refused. on_decide_policy reads the request's address and applies the
 * verdict. navigation_verdict holds the rule itself and needs no view.
 */
#include "desktop/navigation_policy.hpp"

#include "desktop/open_uri.hpp"
#include "log/log.hpp"

#include <string>

namespace brask::desktop {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // Returning FALSE leaves response decisions to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // what a navigation we let through loads
    auto* entry = static_cast<WindowEntry*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without an address is judged as "", which is not a page address and so goes to the
    // link rule.
    std::string address = uri ? uri : "";
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    switch (navigation_verdict(address, new_window, entry->app->config.link_allowed)) {
        case NavigationVerdict::Load:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::OpenOutside:
            webkit_policy_decision_ignore(decision);
            log::info(log::kShell, "The page of {} asked for {}; it opens in the default program", entry->label,
                      address);
            // The address is copied into the callback so the warning can name it.
            open_uri(address, [address](Status opened) {
                if (!opened) log::warn(log::kShell, "Failed to open {}: {}", address, opened.error());
            });
            break;
        case NavigationVerdict::Refuse:
            webkit_policy_decision_ignore(decision);
            log::warn(log::kShell, "The page of {} may not go to {}", entry->label, address);
            break;
    }
    // TRUE tells WebKit the decision was used or ignored here.
    return TRUE;
}

}  // namespace

NavigationVerdict navigation_verdict(std::string_view address, bool new_window,
                                     const std::function<bool(std::string_view)>& link_allowed) {
    // A page address asked for in a new window falls through to Refuse, because the next test
    // needs a non-page address.
    if (is_page_address(address) && !new_window) return NavigationVerdict::Load;
    // An allowed outside address goes out whether or not a new window was asked for; an empty link
    // rule refuses every such address.
    if (!is_page_address(address) && link_allowed && link_allowed(address)) return NavigationVerdict::OpenOutside;
    return NavigationVerdict::Refuse;
}

void attach_navigation_policy(WindowEntry& entry) {
    // The entry's address is the handler's data, so the entry must stay at that address as long as
    // the view can emit.
    g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
}

}  // namespace brask::desktop
