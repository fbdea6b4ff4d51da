/*
 * Runs fetch_remote_config_from against a test HTTP server or a closed port, then checks the
 * returned answer, what AppState.remote_config holds afterwards, every event passed to the emit
 * callback and the captured log. Each failure (no connection, a failing status, an unreadable,
 * slow, oversized or costly body) must store, announce and return the empty configuration,
 * replacing an earlier one, with a warning only for the first two. fetch() records, at each event,
 * what the state held at that moment, which shows whether storing came before announcing. A state
 * lock left poisoned by a throwing update makes the fetch fail with no event at all.
 */
#include "app/remote_config_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "launcher/log_capture.hpp"
#include "runtime/task.hpp"
#include "support/closed_port.hpp"
#include "support/filled_text.hpp"
#include "support/test_http_server.hpp"
#include "support/wait.hpp"

namespace brask {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The payload for the empty configuration: every string empty, "delete" an empty array and "news"
// null, in the key order the payload must keep.
constexpr std::string_view kEmptyJson = R"({"game_name":"","game_version":"","game_binary":"","delete":[],"news":null})";

struct Event {
    std::string name;
    std::string payload;
    // Captured inside emit, so comparing it with the final configuration tells whether the store
    // happened before the event.
    std::optional<RemoteConfig> stored_then;  // what AppState held when the event went out
};

// One fetch, with every event it sent.
struct Fetch {
    Result<RemoteConfig> answer;
    std::vector<Event> events;
};

// block_on waits for the fetch task; emit appends to `result` by reference during that wait.
Fetch fetch(AppState& state, std::string url) {
    Fetch result;
    auto emit = [&](std::string_view name, std::string_view payload) {
        // The state is read at emit time, not after the fetch returns.
        result.events.push_back({std::string(name), std::string(payload), state.remote_config.get().value()});
    };
    result.answer = runtime::block_on(fetch_remote_config_from(std::move(url), state, emit));
    return result;
}

// A configuration that a failed fetch must replace.
RemoteConfig earlier_config() {
    // A non-empty name, binary and news make it visible when a failure replaces this configuration
    // with RemoteConfig{}.
    return RemoteConfig{.game_name = "Brask", .game_binary = "Old.exe", .news = {{"slides_big", nlohmann::json::array()}}};
}


// This info line is logged even for the empty configuration, with its delete count of 0.
const std::string kEmptyInfoLine =
    "[app_lib][INFO] Remote config loaded: game_name='' game_version='' game_binary='' delete=0 entries\n";

// Every failure stores, announces and answers the empty configuration, replacing
// what was stored before.
void expect_empty_outcome(AppState& state, const Fetch& result) {
    ASSERT_TRUE(result.answer) << result.answer.error();
    // The failure is an empty configuration, not an error, so the answer must be a success.
    EXPECT_EQ(*result.answer, RemoteConfig{});
    EXPECT_EQ(state.remote_config.get().value(), RemoteConfig{});
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].name, "remote-config-updated");
    EXPECT_EQ(result.events[0].payload, kEmptyJson);
    // The empty configuration must already be stored when its event goes out.
    EXPECT_EQ(result.events[0].stored_then, RemoteConfig{}) << "stored before it was announced";
}

TEST(FetchRemoteConfig, UnreachableServer) {
    testing::LogCapture log;
    AppState state("app");
    ASSERT_TRUE(state.remote_config.set(earlier_config()));
    const std::string url = testing::closed_port_url("/config.json");

    auto result = fetch(state, url);

    expect_empty_outcome(state, result);
    // The URL appears twice in the warning, once in the request error text.
    const std::string warn_line =
        "[app_lib][WARN] config.json: " + url + " unreachable (error sending request for url (" + url + "))\n";
    const std::string lines = log.text();
    ASSERT_THAT(lines, HasSubstr(warn_line));
    ASSERT_THAT(lines, HasSubstr(kEmptyInfoLine));
    // The warning must come before the info line in the log.
    EXPECT_LT(lines.find(warn_line), lines.find(kEmptyInfoLine));
}

TEST(FetchRemoteConfig, FailingStatus) {
    testing::LogCapture log;
    testing::TestHttpServer server;
    // The 404 body is JSON that would parse; a failing status must ignore it.
    server.respond("/config.json", 404, R"({"game_name":"not this"})");
    AppState state("app");
    ASSERT_TRUE(state.remote_config.set(earlier_config()));

    auto result = fetch(state, server.url("/config.json"));

    expect_empty_outcome(state, result);
    EXPECT_THAT(log.text(),
                HasSubstr("[app_lib][WARN] config.json: " + server.url("/config.json") + " returned 404 Not Found\n"));
    EXPECT_THAT(log.text(), HasSubstr(kEmptyInfoLine));
}

// Bodies that are no configuration give the empty one without a warning.
TEST(FetchRemoteConfig, UnreadableBodies) {
    // An empty body, an HTML page, JSON with a null binary and an empty object each give the empty
    // configuration and no warning.
    const std::string bodies[] = {
        "",
        "<!DOCTYPE html><html><body>Maintenance</body></html>",
        R"({"game_name":"Brask","game_binary":null})",
        "{}",
    };
    testing::TestHttpServer server;
    for (const auto& body : bodies) {
        testing::LogCapture log;
        server.serve("/config.json", body);
        // A fresh state for each body keeps one case's configuration out of the next.
        AppState state("app");
        ASSERT_TRUE(state.remote_config.set(earlier_config()));

        auto result = fetch(state, server.url("/config.json"));

        SCOPED_TRACE(body);
        expect_empty_outcome(state, result);
        EXPECT_THAT(log.text(), Not(HasSubstr("[WARN]")));
        EXPECT_THAT(log.text(), HasSubstr(kEmptyInfoLine));
    }
}

TEST(FetchRemoteConfig, StoresAnnouncesAndAnswersTheConfiguration) {
    testing::LogCapture log;
    testing::TestHttpServer server;
    // Delete entries come in two shapes, an object with "fileName" and a one-element array, and
    // the unknown "extra" key is present.
    server.serve("/config.json", R"({"game_name":"Brask","game_version":"1.2","game_binary":"Brask.exe",
        "delete":[{"fileName":"a.dll"},{"fileName":"b\\c.pak"},["d.txt"]],
        "news":{"slides_small":[],"slides_big":[{"url":"https://x","image":"i.png"}]},"extra":1})");
    AppState state("app");

    auto result = fetch(state, server.url("/config.json"));

    ASSERT_TRUE(result.answer) << result.answer.error();
    const RemoteConfig& config = *result.answer;
    EXPECT_EQ(config.game_name, "Brask");
    // The three entries are counted, both shapes included.
    EXPECT_EQ(config.delete_list.size(), 3u);
    EXPECT_EQ(state.remote_config.get().value(), config);
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].stored_then, config) << "stored before it was announced";
    // The payload writes every delete entry as {"fileName":...}, drops "extra" and sorts keys:
    // slides_big before slides_small, image before url.
    EXPECT_EQ(result.events[0].payload,
              R"({"game_name":"Brask","game_version":"1.2","game_binary":"Brask.exe",)"
              R"("delete":[{"fileName":"a.dll"},{"fileName":"b\\c.pak"},{"fileName":"d.txt"}],)"
              R"("news":{"slides_big":[{"image":"i.png","url":"https://x"}],"slides_small":[]}})");
    EXPECT_THAT(log.text(), HasSubstr("[app_lib][INFO] Remote config loaded: game_name='Brask' game_version='1.2' "
                                      "game_binary='Brask.exe' delete=3 entries\n"));
    EXPECT_THAT(log.text(), Not(HasSubstr("[WARN]")));
}

// The ten seconds cover the whole request: a body that has not ended by then
// gives the empty configuration, without a warning.
TEST(FetchRemoteConfig, SlowBodyTimesOut) {
    testing::LogCapture log;
    testing::TestHttpServer server;
    // 78 spaces plus "{}" is 80 bytes, sent as 10 chunks of 8 with 1500 ms before each, about 15
    // s, past the 10 s limit.
    server.set("/config.json", {.body = std::string(78, ' ') + "{}", .chunk_delay = 1500ms, .chunk_size = 8});
    AppState state("app");
    ASSERT_TRUE(state.remote_config.set(earlier_config()));

    auto started = std::chrono::steady_clock::now();
    auto result = fetch(state, server.url("/config.json"));
    auto took = std::chrono::steady_clock::now() - started;

    expect_empty_outcome(state, result);
    // The lower bound shows the wait really ran to the limit; the upper bound shows it did not
    // wait for the whole body.
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 14s) << "the body would have taken 15 s";
    EXPECT_THAT(log.text(), Not(HasSubstr("[WARN]")));
}

TEST(FetchRemoteConfig, PoisonedLockStoresAndSendsNothing) {
    testing::LogCapture log;
    testing::TestHttpServer server;
    server.serve("/config.json", R"({"game_name":"Brask"})");
    AppState state("app");
    try {
        // The callback throws inside with(), which leaves the lock poisoned; "-> int" gives the
        // lambda a return type, since its body only throws.
        state.remote_config.with([](RemoteConfig&) -> int { throw std::runtime_error("failed inside"); });
    } catch (const std::runtime_error&) {
    }

    auto result = fetch(state, server.url("/config.json"));

    // The error text carries the message of the exception thrown inside the earlier update.
    EXPECT_EQ(result.answer, fail("poisoned lock: another task failed inside"));
    EXPECT_TRUE(result.events.empty());
    // The body is still parsed and logged; only the store and the event are skipped.
    EXPECT_THAT(log.text(), HasSubstr("Remote config loaded: game_name='Brask'"));
}

// Where the `index`th case of a table is served. Appended in steps: GCC 12 warns
// (-Wrestrict) of nothing real on a literal + a temporary string.
std::string case_path(std::ptrdiff_t index) {
    std::string path = "/";
    path += std::to_string(index);
    path += "/config.json";
    return path;
}

// config.json is read up to its bound: a longer body, announced or not, is a body
// that could not be read (the empty configuration, no warning), and its transfer
// stops there, so the server gets to send little more than the bound. So is one
// within the bound whose parsed form would cost more than eight times its size;
// news of a usual shape reads up to the bound.
TEST(FetchRemoteConfig, ABodyBeyondTheBoundOrTooCostlyToReadGivesTheEmptyConfiguration) {
    const std::string config = R"({"game_name":"Brask","news":{"slides_big":[]}})";
    // Pads the configuration with spaces to exactly `size` bytes; `size` must be at least
    // config.size().
    const auto padded = [&](std::uint64_t size) { return config + std::string(size - config.size(), ' '); };
    const std::string item = R"({"image":"i.png","url":"https://x","title":{"en":"News"}},)";
    const auto filled = [](std::string_view open, std::string_view repeated, std::string_view close) {
        // Every body built with `filled` is sized from kMaxRemoteConfigSize.
        return testing::filled(open, repeated, close, kMaxRemoteConfigSize);
    };
    const std::string slide =
        R"({"image":"https://cdn.example.org/news/winter.jpg","url":"https://example.org/news/winter",)"
        R"("title":{"en":"Winter festival","de":"Winterfest"},"description":{"en":"Snow has come to the valley."}})";
    struct Case {
        std::string name;
        testing::Behaviour behaviour;
        bool read;
    };
    // Slides of the usual shape may fill the bound and still be read, while small, cheap-looking
    // pieces (nested empty lists, zeros, empty objects, even under a key that is not used) must be
    // refused.
    const Case cases[] = {
        {"at the bound", {.body = padded(kMaxRemoteConfigSize)}, true},
        {"one byte more, announced", {.body = padded(kMaxRemoteConfigSize + 1)}, false},
        {"one byte more, unannounced", {.body = padded(kMaxRemoteConfigSize + 1), .send_content_length = false}, false},
        {"news without end",
         {.body = R"({"game_name":"Brask","news":{"slides_big":[)",
          .send_content_length = false,
          .repeat = testing::Repeat{item, (std::uint64_t{256} << 20) / item.size()}},
         false},
        {"news of many slides", {.body = filled(R"({"game_name":"Brask","news":{"slides_big":[)", slide, "]}}")}, true},
        {"news of nested empty lists",
         {.body = filled(R"({"game_name":"Brask","news":[)", std::string(120, '[') + std::string(120, ']'), "]}")},
         false},
        {"news of zeros", {.body = filled(R"({"game_name":"Brask","news":[)", "0", "]}")}, false},
        {"an unknown key holding empty objects", {.body = filled(R"({"game_name":"Brask","more":[)", "{}", "]}")}, false},
    };
    testing::TestHttpServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        // The case's index in the table, from a pointer difference, gives each case its own path,
        // so server behaviours do not mix.
        const std::string path = case_path(&c - cases);
        server.set(path, c.behaviour);
        AppState state("app");
        ASSERT_TRUE(state.remote_config.set(earlier_config()));

        auto result = fetch(state, server.url(path));

        // No case warns, whether its body was read or not.
        EXPECT_THAT(log.text(), Not(HasSubstr("[WARN]")));
        if (c.read) {
            ASSERT_TRUE(result.answer) << result.answer.error();
            EXPECT_EQ(result.answer->game_name, "Brask");
            continue;
        }
        expect_empty_outcome(state, result);
        // Waits up to 60 s for the server to finish answering, so the byte count below is final.
        ASSERT_TRUE(testing::wait_until([&] { return server.answers_finished(path) == 1; }, 60s));
        // The bytes sent must stay under the bound plus loopback buffering plus 1 MiB of slack,
        // showing the client stopped reading instead of draining a body of up to 256 MiB.
        EXPECT_LT(server.body_bytes_sent(path), kMaxRemoteConfigSize + testing::loopback_buffering() + (1 << 20));
    }
}

}  // namespace
}  // namespace brask
