/*
 * Builds the scripts that settle page calls and the responders that send them. answer_once wraps
 * the deliverer in a shared OneAnswer, so every copy of a responder shares one answered flag.
 * page_responder adds the hop to the main thread and a window lookup by label.
 */
#include "desktop/page_answer.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace brask::desktop {
namespace {

std::string json_string(std::string_view text) {
    // Invalid UTF-8 bytes become U+FFFD instead of throwing, and non-ASCII text is left unescaped.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One answer, at most; the last copy of the responder dropped unanswered fails the call.
class OneAnswer {
public:
    explicit OneAnswer(std::function<void(Result<std::string>)> deliver) : deliver_(std::move(deliver)) {}
    OneAnswer(const OneAnswer&) = delete;
    OneAnswer& operator=(const OneAnswer&) = delete;
    // After an answer has been given, this delivers nothing, because give finds the flag already
    // set.
    ~OneAnswer() { give(fail("The call ended without an answer")); }

    void give(Result<std::string> answer) {
        // The exchange lets only the first caller, on any thread, deliver.
        if (answered_.exchange(true)) return;
        deliver_(std::move(answer));
    }

private:
    std::function<void(Result<std::string>)> deliver_;
    std::atomic<bool> answered_ = false;
};

}  // namespace

std::string answer_script(const CallAddress& to, const Result<std::string>& answer) {
    // The answer's text is itself quoted as a JSON string; for example, page "ab", id 7 and answer
    // 42 give __answer("ab",7,true,"42").
    return fmt::format("window.__BRASK__&&window.__BRASK__.__answer({},{},{},{})", json_string(to.page), to.id,
                       answer ? "true" : "false", json_string(answer ? *answer : answer.error()));
}

Responder answer_once(std::function<void(Result<std::string>)> deliver) {
    // Shared ownership means the OneAnswer, and the failure for an unanswered call, go away with
    // the last copy of the responder.
    auto once = std::make_shared<OneAnswer>(std::move(deliver));
    return [once](Result<std::string> answer) { once->give(std::move(answer)); };
}

Responder page_responder(App& app, CallAddress to) {
    App* shell = &app;
    return answer_once([shell, to = std::move(to)](Result<std::string> answer) {
        // The script is built on the answering thread; only the window lookup and the run wait for
        // the main thread.
        run_on_main_thread([shell, script = answer_script(to, answer), label = to.label] {
            // A window that has gone takes no answer; a page that has replaced the
            // caller's ignores it (its document name differs).
            if (WindowEntry* entry = find_window(*shell, label)) run_in_page(*entry, script);
        });
    });
}

void run_in_page(WindowEntry& entry, std::string_view script) {
    // The length is passed, so a NUL cuts nothing; with no callback, the script's result and any
    // error are never seen.
    webkit_web_view_evaluate_javascript(entry.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace brask::desktop
