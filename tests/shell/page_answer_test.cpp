/*
 * Tests how answers reach a page. answer_script wraps a result in a script that calls __answer.
 * answer_once turns a callback into a Responder whose copies together deliver exactly one answer,
 * with a failure if the last copy goes unanswered. The helper parses the call's arguments back as
 * a JSON array for comparison.
 */
#include "desktop/page_answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace brask::desktop {
namespace {

using json = nlohmann::json;
using namespace std::string_literals;

// The arguments of the `__answer(...)` call in an answer script.
json answer_arguments(const std::string& script) {
    // The script must begin with exactly this guarded call and end with its closing parenthesis.
    const std::string call = "window.__BRASK__&&window.__BRASK__.__answer(";
    EXPECT_TRUE(script.starts_with(call) && script.ends_with(")")) << script;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 sees an overlap in "literal" + std::string&& that is not there
    // Puts brackets around the text between the parentheses, so the comma-separated arguments
    // parse as one JSON array.
    return json::parse("[" + script.substr(call.size(), script.size() - call.size() - 1) + "]");
#pragma GCC diagnostic pop
}

TEST(AnswerScript, CarriesEveryTextWhole) {
    // Only the page and the number 42 appear in the script's arguments; the middle field does not.
    CallAddress to{"main", "0123456789abcdef0123456789abcdef", 42};
    struct Case {
        Result<std::string> answer;
        json expected;  // ok, text
    };
    // The cases check that an embedded NUL, quotes, backslashes, newlines and "</script>" come
    // through unchanged, and that an invalid byte becomes the UTF-8 replacement character.
    const Case cases[] = {
        {R"({"game_name":"a"})"s, {true, R"({"game_name":"a"})"}},
        {fail("Command get_app_version\0x not found"s), {false, "Command get_app_version\0x not found"s}},
        {fail("quote \" backslash \\ line\nbreak </script>"), {false, "quote \" backslash \\ line\nbreak </script>"}},
        // A broken byte of an error text cannot break the script.
        {fail("Failed to open caf\xe9"), {false, "Failed to open caf\xef\xbf\xbd"}},
    };
    for (const Case& c : cases) {
        json args = answer_arguments(answer_script(to, c.answer));
        // Argument order: page, call number, ok flag, then the answer text or error text.
        EXPECT_EQ(args, json({to.page, 42, c.expected[0], c.expected[1]}));
    }
}

class AnswerOnce : public ::testing::Test {
protected:
    Responder responder() {
        return answer_once([this](Result<std::string> answer) {
            std::lock_guard lock(mutex_);
            // Errors are recorded with an "error: " prefix, so they can be told apart from
            // answers.
            answers_.push_back(answer ? *answer : "error: " + answer.error());
        });
    }
    std::vector<std::string> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> answers_;
};

TEST_F(AnswerOnce, TheFirstAnswerOfManyThreadsIsTheOnlyOne) {
    Responder respond = responder();
    std::vector<std::thread> threads;
    // Eight threads race, each holding its own copy of the responder.
    for (int i = 0; i < 8; ++i) threads.emplace_back([respond, i] { respond(std::to_string(i)); });
    for (auto& thread : threads) thread.join();
    // Dropping the last copy after an answer must add nothing, so the count stays at one.
    respond = nullptr;  // the last copy goes: nothing more
    EXPECT_EQ(answers().size(), 1u);
}

TEST_F(AnswerOnce, ACallDroppedUnansweredFailsOnceTheLastCopyGoes) {
    Responder respond = responder();
    Responder copy = respond;
    // Dropping one of two copies sends nothing; only the destruction of the last copy reports the
    // failure.
    respond = nullptr;
    EXPECT_TRUE(answers().empty());
    copy = nullptr;
    EXPECT_EQ(answers(), std::vector<std::string>{"error: The call ended without an answer"});
}

}  // namespace
}  // namespace brask::desktop
