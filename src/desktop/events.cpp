/*
 * Keeps the App's list of page listeners and turns each event into a script run in every listening
 * window. Listener ids come from a counter in the App, and events match by exact name. emit_event
 * moves delivery onto the main thread, where the list is read.
 */
#include "desktop/events.hpp"

#include "desktop/page_answer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace brask::desktop {
namespace {

// Event names: letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name) {
    // Empty names are refused; for example, "ui:ready" passes and "ui.ready" does not.
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

}  // namespace

Result<std::int64_t> add_listener(App& app, std::string event, std::string label, std::string page,
                                  std::int64_t handler) {
    if (!valid_event_name(event))
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    // Post-increment: this listener gets the counter's current value, and the next one gets one
    // more.
    std::int64_t id = app.next_listener_id++;
    app.listeners.push_back({id, std::move(event), std::move(label), std::move(page), handler});
    return id;
}

void remove_listener(App& app, std::string_view event, std::int64_t id) {
    // Both the id and the event must match, so an id given with another event's name removes
    // nothing.
    std::erase_if(app.listeners, [&](const EventListener& l) { return l.id == id && l.event == event; });
}

void drop_listeners(App& app, std::string_view label) {
    std::erase_if(app.listeners, [&](const EventListener& l) { return l.label == label; });
}

void deliver_event(App& app, std::string_view event, std::string_view payload_json) {
    // Quoted once as a JSON string and reused in every listener's script.
    std::string event_text = nlohmann::json(event).dump();
    for (const EventListener& listener : app.listeners) {
        if (listener.event != event) continue;
        // Listeners of a window that has gone are skipped here, not removed; drop_listeners
        // removes them.
        WindowEntry* entry = find_window(app, listener.label);
        if (!entry) continue;
        // The script may run after the listening page has been replaced: its
        // document name keeps the event from the new page's callbacks.
        std::string script = fmt::format(
            "window.__BRASK__&&window.__BRASK__.__deliver({},{},{{\"event\":{},\"id\":{},\"payload\":{}}})",
            nlohmann::json(listener.page).dump(), listener.handler, event_text, listener.id, payload_json);
        // The payload goes into the script unquoted as JSON. emit_event has checked it, but a
        // direct caller of deliver_event passes it as given.
        run_in_page(*entry, script);
    }
}

void emit_event(App& app, std::string event, std::string payload_json) {
    // The payload goes into a script: only well-formed JSON may pass.
    if (!nlohmann::json::accept(payload_json)) payload_json = "null";
    // The event and payload are moved into the task, but `app` is captured by reference, so it
    // must outlive the queued task.
    run_on_main_thread([&app, event = std::move(event), payload = std::move(payload_json)] {
        deliver_event(app, event, payload);
    });
}

}  // namespace brask::desktop
