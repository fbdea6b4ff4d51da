// Whatever a page sends, each of its calls is answered once, and only its own
// document takes what is meant for it.
#include "shell_e2e.hpp"
#include "support/wait.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::wait_until;

// Waits until the page reports "done" or the program ends.
bool page_done(Program& app, const fs::path& log) {
    return wait_until([&] { return read_file(log).find("RESULT done") != std::string::npos || !app.running(); },
                      120s) &&
           app.running();
}

// Arguments nested 300,000 deep, and lone surrogates: a command runs as if it
// carried none, an operation answers with the reason, and the program runs on.
TEST_F(ShellE2e, CallsWhoseArgumentsCannotBeReadAreAnswered) {
    fs::path folder = root_ / "unreadable";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "unreadable-args.html"}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(page_done(app, log)) << "exit status " << app.exit_code().value_or(-1) << "\n"
                                     << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    const json version = {{"ok", "0.2.25"}};
    EXPECT_EQ(results["deep-command"], version);
    EXPECT_EQ(results["surrogate-command"], version);
    for (auto [call, reason] : {std::pair{"deep-operation", "recursion limit exceeded"},
                                {"surrogate-operation", "lone leading surrogate in hex escape"}}) {
        const std::string expected = std::string("The arguments cannot be read: ") + reason + " at line 1 column ";
        EXPECT_TRUE(results[call].value("error", "").starts_with(expected)) << results[call];
    }
    // However the script engine takes a value that deep, the call settles.
    EXPECT_TRUE(results["deep-value"] == version || results["deep-value"]["type"] == "string")
        << results["deep-value"];
    EXPECT_EQ(results["version"], version);
    EXPECT_TRUE(app.running());
}

// A message the page posts itself with a raw lone surrogate is read whole, as its
// escaped form would be: a call is answered whichever field holds it, and a call
// with text after it is no message, so it runs nothing and is never answered.
TEST_F(ShellE2e, AMessageWithARawLoneSurrogateIsReadWhole) {
    fs::path folder = root_ / "raw-messages";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "raw-messages.html"}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(page_done(app, log)) << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));

    EXPECT_EQ(results["raw-name"], json({{"error", "Malformed page call"}}));
    EXPECT_EQ(results["raw-unused-field"], json({{"ok", "0.2.25"}}));
    const json& raw_args = results["raw-args"];
    EXPECT_TRUE(raw_args.is_object() &&
                raw_args.value("error", "").starts_with(
                    "The arguments cannot be read: lone leading surrogate in hex escape at line 1 column "))
        << raw_args;
    EXPECT_EQ(results["raw-trailing"], "unanswered");
    EXPECT_FALSE(results.contains("trailing-ran"));
    EXPECT_TRUE(app.running());
}

// An event delivered while the page reloads, to a listener of the old document,
// never reaches the new document's callback of the same number.
TEST_F(ShellE2e, AnEventForAReloadedPageIsDroppedQuietly) {
    fs::path folder = root_ / "reload-events";
    fs::create_directories(folder);
    Program app(BRASK_SHELL_TEST_APP, {folder.string(), "reload-events.html"}, folder, env_);
    fs::path log = folder / "logs" / "brask.log";
    ASSERT_TRUE(page_done(app, log)) << read_file(log) << app.standard_error();
    auto results = page_results(read_file(log));
    EXPECT_EQ(results["reloaded"], json({{"handler", 1}, {"strays", 0}, {"first", nullptr}}));
}

}  // namespace
