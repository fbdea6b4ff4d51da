// Redirects: where the client goes is where it checks it may go, and what a
// redirect answer sends after its head is never read.
#include "http/client.hpp"

#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brask::http {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::Repeat;
using testing::TestHttpServer;

constexpr std::uint64_t kSmallBody = 1 << 20;

HttpClient make_client(ClientOptions options = {}) {
    auto client = HttpClient::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

std::string describe(const Error& error) {
    std::string text = error.text;
    for (const auto& cause : error.causes) text += " → " + cause;
    return text;
}

Behaviour redirect_to(std::string location, int status = 302) {
    return {.body = "", .status = status, .headers = {{"Location", std::move(location)}}};
}

// What one kind of request answered: the final status and the body the caller saw.
struct Answer {
    int status = 0;
    std::string body;
    int head_calls = 0;
};
using Request = std::function<std::expected<Answer, Error>(const HttpClient&, const std::string& url)>;

struct Method {
    std::string name;
    Request run;
};

const Method kMethods[] = {
    {"get",
     [](const HttpClient& client, const std::string& url) -> std::expected<Answer, Error> {
         Answer answer;
         auto head = client.get(url, {}, [&](const ResponseHead&) { return ++answer.head_calls, true; },
                                [&](std::string_view chunk) { return answer.body.append(chunk), true; });
         if (!head) return std::unexpected(head.error());
         answer.status = head->status;
         return answer;
     }},
    {"get_all",
     [](const HttpClient& client, const std::string& url) -> std::expected<Answer, Error> {
         auto all = client.get_all(url, kSmallBody);
         if (!all) return std::unexpected(all.error());
         return Answer{.status = all->head.status, .body = all->body, .head_calls = 1};
     }},
    {"head",
     [](const HttpClient& client, const std::string& url) -> std::expected<Answer, Error> {
         auto head = client.head(url);
         if (!head) return std::unexpected(head.error());
         return Answer{.status = head->status, .head_calls = 1};
     }},
};

// A redirect whose body never ends is followed at once: the request gets the
// target's answer, and the redirect's body is left unread, whether it is announced,
// chunked or runs until the connection closes.
TEST(HttpRedirect, ARedirectsEndlessBodyIsNeverRead) {
    constexpr std::uint64_t kEndless = std::uint64_t{1} << 40;
    TestHttpServer server;
    server.serve("/target", "arrived");
    const auto endless = [](Behaviour behaviour) {
        behaviour.repeat = Repeat{"x", kEndless};
        return behaviour;
    };
    const std::pair<std::string, Behaviour> redirects[] = {
        {"announced", endless({.body = "", .status = 302, .headers = {{"Location", "/target"}}})},
        {"chunked", endless({.body = "", .status = 302, .chunked = true, .headers = {{"Location", "/target"}}})},
        {"until-closed",
         endless({.body = "", .status = 302, .send_content_length = false, .headers = {{"Location", "/target"}}})},
    };
    // The time-out only ends a request that would otherwise never end.
    auto client = make_client({.total_timeout = 60s});
    for (const auto& method : kMethods) {
        for (const auto& [name, behaviour] : redirects) {
            const std::string path = "/" + method.name + "/" + name;
            SCOPED_TRACE(path);
            server.set(path, behaviour);

            auto answer = method.run(client, server.url(path));

            ASSERT_TRUE(answer) << describe(answer.error());
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->head_calls, 1);
            EXPECT_EQ(answer->body, method.name == "head" ? "" : "arrived");
            ASSERT_TRUE(testing::wait_until([&] { return server.answers_finished(path) == 1; }, 60s));
            EXPECT_LT(server.body_bytes_sent(path), testing::loopback_buffering() + (1 << 20));
        }
    }
}

// A redirect without a body keeps its connection for the next request.
TEST(HttpRedirect, ARedirectWithoutABodyKeepsItsConnection) {
    TestHttpServer server;
    server.serve("/target", "arrived");
    server.set("/moved", redirect_to("/target"));
    auto client = make_client();
    for (const auto& method : kMethods) {
        SCOPED_TRACE(method.name);
        auto answer = method.run(client, server.url("/moved"));
        ASSERT_TRUE(answer) << describe(answer.error());
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(server.connection_count(), 1u);
}

// The request's own headers go with it to every address it is sent on to.
TEST(HttpRedirect, RequestHeadersGoAlongToTheTarget) {
    TestHttpServer server;
    server.serve("/files/a.bin", "0123456789");
    server.set("/old/a.bin", redirect_to("/files/a.bin", 307));
    auto client = make_client({.user_agent = "brask-test/1.0"});

    std::string body;
    auto head = client.get(server.url("/old/a.bin"), {{"Range", "bytes=3-"}}, {},
                           [&](std::string_view chunk) { return body.append(chunk), true; });

    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(body, "3456789");
    auto request = server.requests("/files/a.bin").at(0);
    EXPECT_EQ(request.header("range"), "bytes=3-");
    EXPECT_EQ(request.header("user-agent"), "brask-test/1.0");
}

// Ten redirects in a row are followed; the eleventh ends the request.
TEST(HttpRedirect, AChainOfRedirectsIsLimited) {
    TestHttpServer server;
    server.serve("/hop/0", "end of the chain");
    for (int i = 1; i <= 11; ++i) server.set("/hop/" + std::to_string(i), redirect_to("/hop/" + std::to_string(i - 1)));
    server.set("/loop", redirect_to("/loop", 301));
    auto client = make_client();

    auto ten = client.get_all(server.url("/hop/10"), kSmallBody);
    ASSERT_TRUE(ten) << describe(ten.error());
    EXPECT_EQ(ten->body, "end of the chain");

    for (const std::string path : {"/hop/11", "/loop"}) {
        SCOPED_TRACE(path);
        for (const auto& method : kMethods) {
            SCOPED_TRACE(method.name);
            auto answer = method.run(client, server.url(path));
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, ErrorKind::transfer);
            EXPECT_FALSE(answer.error().after_head);
            EXPECT_EQ(answer.error().text, "error sending request for url (" + server.url(path) + ")");
            EXPECT_EQ(answer.error().causes, std::vector<std::string>{"Maximum (10) redirects followed"});
        }
    }
    EXPECT_EQ(server.request_count("/hop/0"), 1u);
}

// A Location that names no address that can be asked ends the request there.
TEST(HttpRedirect, ATargetThatCannotBeReadEndsTheRequest) {
    TestHttpServer server;
    server.set("/bad-host", redirect_to("http://[::1/feed.json"));
    server.set("/bad-port", redirect_to("http://127.0.0.1:99999/feed.json"));
    auto client = make_client();
    for (const std::string path : {"/bad-host", "/bad-port"}) {
        SCOPED_TRACE(path);
        auto got = client.get_all(server.url(path), kSmallBody);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, ErrorKind::invalid_url);
        EXPECT_EQ(got.error().text, "error sending request for url (" + server.url(path) + ")");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

// How a redirect's Location is read, on a client that stays on https: the first
// Location with a value leads, a raw space is sent encoded, and a 3xx that names no
// target (or a 304) is the final answer, with its own status.
class HttpsRedirect : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::TestCertificates certificates = testing::make_test_certificates(dir.path());
    TestHttpServer secure{certificates.server};
    TestHttpServer plain;
};

TEST_F(HttpsRedirect, LocationIsReadAsItIsFollowed) {
    secure.serve("/feed.json", "secure");
    secure.serve("/feed json", "spaced");
    plain.serve("/feed.json", "plain");
    struct Case {
        std::string name;
        Behaviour redirect;
        std::optional<std::string> body;  // followed to this body
        std::optional<int> status = {};   // the redirect itself is the answer
        std::string refused_target = {};  // else refused on the way to it
    };
    const auto with_locations = [](int status, std::vector<std::string> locations) {
        Behaviour behaviour{.body = "", .status = status};
        for (auto& location : locations) behaviour.headers.emplace_back("Location", std::move(location));
        return behaviour;
    };
    const Case cases[] = {
        {"two Locations, https first", with_locations(302, {"/feed.json", plain.url("/feed.json")}), "secure"},
        {"two Locations, http first", with_locations(302, {plain.url("/feed.json"), "/feed.json"}), std::nullopt,
         std::nullopt, plain.url("/feed.json")},
        {"blank Location, then one", with_locations(302, {"", "/feed.json"}), "secure"},
        {"raw space", with_locations(301, {"/feed json"}), "spaced"},
        {"raw space, absolute", with_locations(307, {secure.url("/feed json")}), "spaced"},
        {"blank Location", with_locations(302, {""}), std::nullopt, 302},
        {"Location of blanks", with_locations(303, {"   "}), std::nullopt, 303},
        {"no Location", with_locations(302, {}), std::nullopt, 302},
        {"not modified", with_locations(304, {"/feed.json"}), std::nullopt, 304},
    };
    auto client = make_client({.extra_ca_file = certificates.ca_file, .stay_on_https = true});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const auto& method : kMethods) {
            SCOPED_TRACE(c.name + ", " + method.name);
            const std::string path = "/" + method.name + "/" + std::to_string(i);
            secure.set(path, c.redirect);

            auto answer = method.run(client, secure.url(path));

            if (c.body) {
                ASSERT_TRUE(answer) << describe(answer.error());
                EXPECT_EQ(answer->status, 200);
                EXPECT_EQ(answer->body, method.name == "head" ? "" : *c.body);
            } else if (c.status) {
                ASSERT_TRUE(answer) << describe(answer.error());
                EXPECT_EQ(answer->status, *c.status);
                EXPECT_EQ(answer->head_calls, 1);
                EXPECT_EQ(answer->body, "");
            } else {
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error().kind, ErrorKind::refused_redirect);
                const std::string cause = "refused to follow a redirect away from https to " + c.refused_target;
                EXPECT_EQ(answer.error().causes, std::vector<std::string>{cause});
            }
        }
    }
    EXPECT_EQ(plain.request_count("/feed.json"), 0u);
}

}  // namespace
}  // namespace brask::http
