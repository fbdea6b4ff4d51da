/*
 * Tests of the self-update check against a local HTTP test server. check_for_update fills the
 * placeholders of an endpoint template, fetches the feed, compares its version with the setup's
 * current version and picks a platform entry, giving either an optional Update (empty when there
 * is nothing newer) or an error text. The fixture registers a response at the path its template
 * expands to for this build's plain platform key, then runs the check. The cases cover the version
 * rule, the request headers, failure texts, the cost limit on parsing, platform entries beating
 * top-level fields, log lines, an unreachable host, and the https rule of run_update_check.
 */
#include "self_update/self_update.hpp"
#include "self_update/check.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launcher/log_capture.hpp"
#include "support/closed_port.hpp"
#include "support/filled_text.hpp"
#include "support/test_http_server.hpp"

namespace brask::self_update {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every case compares against 0.2.25 unless given another version; the parse result is
// dereferenced unchecked, so the version must parse.
UpdaterSetup setup_at(std::string_view version = "0.2.25") {
    UpdaterSetup setup;
    setup.product_name = "Brask";
    setup.current_version = *config::parse_semantic_version(version);
    return setup;
}

// This build's platform keys, and a key of another architecture.
const std::string kArch(kBuildArch);
// The kind key adds the bundle type "appimage" to the plain key; the check looks for it first.
const std::string kKindKey = "linux-" + kArch + "-appimage";
const std::string kPlainKey = "linux-" + kArch;
// Whichever architecture this build is not; any build other than aarch64 gets the aarch64 key.
const std::string kOtherKey = kArch == "aarch64" ? "linux-x86_64" : "linux-aarch64";

// Doubled braces are fmt escapes for literal braces, so feed("0.3.0") gives
// {"version":"0.3.0","platforms":{"linux-<arch>":{...}}} with one url and signature.
std::string feed(std::string_view version, std::string_view platform_key = kPlainKey) {
    return fmt::format(R"({{"version":"{}","platforms":{{"{}":{{"url":"https://h/i.AppImage","signature":"c2ln"}}}}}})",
                       version, platform_key);
}

class SelfUpdateCheck : public ::testing::Test {
protected:
    testing::TestHttpServer server;
    UpdaterSetup setup = setup_at();

    Result<std::optional<Update>> check_feed(std::string body, int status = 200) {
        server.respond("/update/" + kPlainKey + ".json", status, std::move(body));
        // Here the doubled braces are the check's own placeholders, not fmt escapes;
        // {{target}}-{{arch}} expands to the plain key, matching the registered path.
        return check_for_update(setup, server.url("/update/{{target}}-{{arch}}.json"));
    }
};

TEST_F(SelfUpdateCheck, VersionRule) {
    struct Case {
        std::string_view version;
        std::optional<std::string_view> update;
    };
    // Only a strictly newer version is an update: equal, older, and 0.2.25-beta, which ranks below
    // 0.2.25, give none, while 0.2.26-beta ranks above it. A leading "v" is dropped from the
    // reported version.
    const Case cases[] = {
        {"0.2.25", std::nullopt},   {"v0.2.25", std::nullopt},     {"0.2.24", std::nullopt},
        {"0.2.25-beta", std::nullopt}, {"0.2.26", "0.2.26"},       {"0.2.26-beta", "0.2.26-beta"},
        {"v1.0.0", "1.0.0"},
    };
    for (const auto& c : cases) {
        auto answer = check_feed(feed(c.version));
        // The outer result says the check ran without error; the optional inside says whether
        // there is an update.
        ASSERT_TRUE(answer) << c.version << ": " << answer.error();
        if (!c.update) {
            EXPECT_FALSE(*answer) << c.version;
            continue;
        }
        ASSERT_TRUE(*answer) << c.version;
        EXPECT_EQ((*answer)->version, *c.update);
        EXPECT_EQ((*answer)->download_url, "https://h/i.AppImage");
        EXPECT_EQ((*answer)->signature, "c2ln");
    }
}

TEST_F(SelfUpdateCheck, Request) {
    // Target linux, this arch, bundle type appimage and current version 0.2.25 give this path.
    const std::string path = "/update/" + kKindKey + "/0.2.25.json";
    // A 204 response means no update, an empty optional rather than an error.
    server.respond(path, 204);
    // Percent-encoded braces around arch are expanded as well, so both templates land on the same
    // path.
    auto answer = check_for_update(setup, server.url("/update/{{target}}-%7B%7Barch%7D%7D-{{bundle_type}}/"
                                                     "{{current_version}}.json"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(*answer);
    auto requests = server.requests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    // The default user agent carries the current version.
    EXPECT_EQ(requests[0].header("user-agent"), "brask-updater/0.2.25");

    // A header of the setup is sent, and its own Accept takes the place of ours.
    setup.headers = {{"accept", "text/plain"}, {"X-Test", "1"}};
    // Same path again, so the server's log of requests for it grows to two.
    ASSERT_TRUE(check_for_update(setup, server.url("/update/{{target}}-{{arch}}-{{bundle_type}}/0.2.25.json")));
    requests = server.requests(path);
    ASSERT_EQ(requests.size(), 2u);
    // The header names are read case-insensitively; the setup's accept replaces the default
    // instead of adding a second one.
    EXPECT_EQ(requests[1].header("accept"), "text/plain");
    EXPECT_EQ(requests[1].header("x-test"), "1");
}

TEST_F(SelfUpdateCheck, Failures) {
    struct Case {
        std::string body;
        int status;
        std::string error;  // the start of the error text
    };
    // The version is not newer, but the platform lookup still fails; the error lists both fallback
    // keys tried, kind key first.
    const std::string kOtherArch = feed("0.2.20", kOtherKey);
    const std::string kNoPlatform =
        "None of the fallback platforms `[\"" + kKindKey + "\", \"" + kPlainKey +
        "\"]` were found in the response `platforms` object";
    // A 404 and a 500 give the same text; "<html>" fails as JSON at its first character; a numeric
    // version and an unparsable pub_date fail when the feed is read.
    const Case cases[] = {
        {kOtherArch, 200, kNoPlatform},  // not newer, still an error
        {feed("0.3.0", kOtherKey), 200, kNoPlatform},
        {feed("0.3.0"), 404, "Could not fetch a valid release JSON from the remote"},
        {feed("0.3.0"), 500, "Could not fetch a valid release JSON from the remote"},
        {"<html>", 200, "expected value at line 1 column 1"},
        {R"({"version":1,"url":"https://h/a","signature":"s"})", 200, "invalid type: integer `1`, expected a string"},
        {R"({"version":"0.3.0","pub_date":"soon","url":"https://h/a","signature":"s"})", 200,
         "invalid value for `pub_date`: "},
    };
    for (const auto& c : cases) {
        auto answer = check_feed(c.body, c.status);
        ASSERT_FALSE(answer) << c.body;
        // Only the start is compared, as each error text goes on with detail.
        EXPECT_THAT(answer.error(), StartsWith(c.error)) << c.body;
    }
}

// A feed within its bound whose parsed form would cost more than eight times its
// size fails the check, naming the limit; long release notes read up to the bound.
TEST_F(SelfUpdateCheck, AFeedTooCostlyToReadFailsTheCheck) {
    const std::string fields = R"("version":"0.3.0","platforms":{")" + kPlainKey +
                               R"(":{"url":"https://h/i.AppImage","signature":"c2ln"}})";
    // Lists nested 120 deep, one after the other, ahead of the fields.
    const std::string nested = testing::filled(R"({"more":[)", std::string(120, '[') + std::string(120, ']'),
                                               "]," + fields + "}", kMaxFeedSize);
    // 13 counts the fixed characters: "{" is 1, the text before the notes' value is 10 and the
    // closing quote and brace are 2, so notes is exactly kMaxFeedSize bytes long.
    const std::string notes =
        "{" + fields + R"(,"notes":")" + std::string(kMaxFeedSize - fields.size() - 13, 'n') + "\"}";

    auto costly = check_feed(nested);
    ASSERT_FALSE(costly);
    // The error names the limit and the position where reading stopped.
    EXPECT_EQ(costly.error(), "parsed form larger than the limit of 16777216 bytes at line 1 column 323197");
    auto long_notes = check_feed(notes);
    // The error is printed only when the check failed; a check that succeeded with no update
    // prints "no update".
    ASSERT_TRUE(long_notes && *long_notes) << (long_notes ? "no update" : long_notes.error());
}

TEST_F(SelfUpdateCheck, PlatformsWinOverTopLevelFields) {
    // The feed has top-level url and signature and also a platforms entry under the kind key; the
    // entry is what gets used.
    auto answer = check_feed(R"({"version":"0.3.0","url":"https://h/top","signature":"top",
        "platforms":{")" + kKindKey + R"(":{"url":"https://h/kind","signature":"kind"}}})");
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->download_url, "https://h/kind");
    EXPECT_EQ((*answer)->signature, "kind");

    // Without platforms, the top-level url and signature are used.
    auto single = check_feed(R"({"version":"0.3.0","url":"https://h/top","signature":"top"})");
    ASSERT_TRUE(single && *single);
    EXPECT_EQ((*single)->download_url, "https://h/top");
}

TEST_F(SelfUpdateCheck, LogLines) {
    testing::LogCapture log;
    // These four checks give a successful feed, a 204, a failing status and a feed with no url,
    // one for each expected line below.
    check_feed(feed("0.3.0"));
    check_feed("", 204);
    check_feed("{}", 503);
    check_feed(R"({"version":"0.3.0"})");
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] checking for updates http://127.0.0.1:"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] update response: {\"platforms\":"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] parsed release response {"));
    // Only the kind key's search is logged here, as it is tried first.
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] Searching for updater target '" + kKindKey +
                                "' in release data\n"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][DEBUG] update endpoint returned 204 No Content\n"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][ERROR] update endpoint did not respond with a successful status "
                                "code\n"));
    EXPECT_THAT(text, HasSubstr("[app_lib::updater][ERROR] failed to deserialize update response: the `url` field was "
                                "not set on the updater response\n"));
}


TEST(SelfUpdateCheckOffline, UnreachableFeed) {
    testing::LogCapture log;
    // A URL at which nothing listens, so sending the request fails.
    std::string url = testing::closed_port_url("/update.json");
    auto answer = check_for_update(setup_at(), url);
    ASSERT_FALSE(answer);
    // The error begins with the URL and an arrow, followed by the cause.
    EXPECT_THAT(answer.error(), StartsWith("error sending request for url (" + url + ") → "));
    EXPECT_THAT(log.text(), HasSubstr("[app_lib::updater][ERROR] failed to check for updates: error sending request"));
}

TEST(SelfUpdateCommand, EndpointMustBeHttpsUrl) {
    testing::LogCapture log;
    UpdaterSetup setup = setup_at();
    std::vector<std::string> events;
    auto emit = [&](std::string_view name, const nlohmann::json&) { events.emplace_back(name); };

    // Plain http is rejected before any request is sent; no event is emitted for it or for the
    // relative endpoint below.
    auto plain = run_update_check(setup, "http://127.0.0.1:1/update/{{target}}-{{arch}}.json", "live", emit);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "The configured updater endpoint must use a secure protocol like `https`.");

    auto bad = run_update_check(setup, "update/{{target}}-{{arch}}.json", "live", emit);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Bad endpoint URL: Bad scheme");
    EXPECT_TRUE(events.empty());
    // The channel and the endpoint are logged even though the endpoint is then rejected.
    EXPECT_THAT(log.text(), HasSubstr("[app_lib][INFO] Update check on channel 'live' -> "
                                      "http://127.0.0.1:1/update/{{target}}-{{arch}}.json\n"));
}

}  // namespace
}  // namespace brask::self_update
