#pragma once
// The script put into every page before the page's own scripts run. It defines
// the one global object `window.__BRASK__` through which a page reaches the
// native side:
//   invoke(name, args?) -> Promise   resolves with the JSON answer, rejects with
//                                    the error text itself
//   transformCallback(fn) -> id      registers a callback for events
//   __deliver(page, id, message)     called by the native side with an event
//                                    for callback `id` of the document `page`
//   __answer(page, id, ok, text)     called by the native side with the answer
//                                    to call `id` of the document named `page`
// A call is posted as the JSON text {page, id, name, args}; the message itself
// is never replied to, so nothing of the page's script engine is held while a
// command runs.
// and turns presses on elements marked `data-brask-drag-region` into window moves.
#include <string_view>

namespace brask::desktop {

// Name of the WebKit script message handler the script posts to.
inline constexpr std::string_view kBridgeHandlerName = "brask";

std::string_view page_interface_script();

}  // namespace brask::desktop
