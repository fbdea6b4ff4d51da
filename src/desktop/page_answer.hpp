#pragma once
// Answers to page calls. A call carries the id its page gave it and the name of
// the page's document; the answer goes back as a script that settles that call
// in that document, so no value of the page's script engine is kept while a
// command runs, however long it takes.
#include "desktop/app.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brask::desktop {

// Where one answer goes: call `id` of the document named `page` in window `label`.
struct CallAddress {
    std::string label;
    std::string page;
    std::int64_t id = 0;
};

// The script that settles the call: `__answer(page, id, ok, text)`, every text a
// JSON string of its whole length (a NUL or a broken UTF-8 byte cuts nothing).
std::string answer_script(const CallAddress& to, const Result<std::string>& answer);

// A responder that passes on exactly one answer to `deliver`: later answers are
// dropped, and a responder dropped unanswered passes on the failure "The call
// ended without an answer". Any thread; `deliver` runs where the answer is given
// (or where the last copy is dropped).
Responder answer_once(std::function<void(Result<std::string>)> deliver);

// The responder of one page call: the answer is run as a script in the window's
// page on the event-loop thread, or dropped quietly when the window or the page
// has gone.
Responder page_responder(App& app, CallAddress to);

// Runs `script` in the page of window `entry`, without waiting for it.
void run_in_page(WindowEntry& entry, std::string_view script);

}  // namespace brask::desktop
