#pragma once
// Page listeners of named events and delivery to them.
#include "desktop/app.hpp"

namespace brask::desktop {

// Registers the callback `handler` of the document named `page` in window `label`
// for `event`; answers the listener's id. Events reach that document only, never
// one that has replaced it in the window.
Result<std::int64_t> add_listener(App& app, std::string event, std::string label, std::string page,
                                  std::int64_t handler);
void remove_listener(App& app, std::string_view event, std::int64_t id);
// Forgets every listener of a window's page (the page went away).
void drop_listeners(App& app, std::string_view label);
// Delivers to every listener of `event`; event-loop thread.
void deliver_event(App& app, std::string_view event, std::string_view payload_json);

}  // namespace brask::desktop
