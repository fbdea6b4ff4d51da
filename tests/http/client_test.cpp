/*
 * Exercises HttpClient against a local TestHttpServer. It covers range requests, HEAD, redirects,
 * handlers that decline, abort or throw, and bodies cut short. It also covers connect, read and
 * total timeouts, connection reuse across copies and threads, HTTPS verification with an extra
 * authority, get_all's size bound and the stay_on_https redirect rule. Most tests drive the
 * streaming get through fetch, which records the head, how often the head handler ran and every
 * chunk. Failures are asserted by kind, by whether they came after the head, and often by exact
 * text and causes.
 */
#include "http/client.hpp"

#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include "runtime/asio.hpp"

#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace brask::http {
namespace {

// Bound of the small bodies these tests read whole.
constexpr std::uint64_t kSmallBody = 1 << 20;

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::Repeat;
using testing::Stall;
using testing::TestHttpServer;

// The counter of head calls lets tests tell the final head from intermediate redirect heads, which
// must not reach the handler.
struct Fetched {
    std::expected<ResponseHead, Error> head;
    std::string body;
    int head_calls = 0;
};

// Both handlers always answer true, so nothing is declined; the comma expressions first update the
// record, then give true.
Fetched fetch(const HttpClient& client, const std::string& url, const Headers& headers = {}) {
    Fetched out;
    out.head = client.get(url, headers, [&](const ResponseHead&) { return ++out.head_calls, true; },
                          [&](std::string_view chunk) { return out.body.append(chunk), true; });
    return out;
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
// returns a value.
HttpClient make_client(ClientOptions options = {}) {
    auto client = HttpClient::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// Each test gets its own server, so served paths, request records and counters start empty.
class HttpClientTest : public ::testing::Test {
protected:
    TestHttpServer server;
};

TEST_F(HttpClientTest, RangeRequestGetsTheRestWith206) {
    server.serve("/files/a.bin", "0123456789");
    // bytes=3- asks for everything from offset 3: of the ten bytes, 3456789 comes back, and
    // content_length is 7, the length of the part, not 10.
    auto got = fetch(make_client(), server.url("/files/a.bin"), {{"Range", "bytes=3-"}});

    ASSERT_TRUE(got.head) << got.head.error().text;
    EXPECT_EQ(got.head->status, 206);
    EXPECT_EQ(got.head->content_length, 7u);
    EXPECT_EQ(got.body, "3456789");
    EXPECT_EQ(got.head_calls, 1);
    // Header lookup on the recorded request is by lower-case name; the Range header reaches the
    // server unchanged.
    EXPECT_EQ(server.requests("/files/a.bin").at(0).header("range"), "bytes=3-");
}

TEST_F(HttpClientTest, IgnoredRangeGivesTheWholeBodyWith200) {
    // With honour_range false the server ignores Range, and the full 200 body must be passed on
    // rather than treated as an error.
    server.set("/a.bin", {.body = "0123456789", .honour_range = false});
    auto got = fetch(make_client(), server.url("/a.bin"), {{"Range", "bytes=3-"}});

    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, 200);
    EXPECT_EQ(got.body, "0123456789");
}

TEST_F(HttpClientTest, HeadReportsStatusAndAnnouncedLength) {
    server.serve("/a.bin.zst", std::string(1234, 'z'));
    auto client = make_client();

    // For head a missing resource is not an error: the 404 comes back as a status.
    auto found = client.head(server.url("/a.bin.zst"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->content_length, 1234u);
    EXPECT_EQ(server.requests("/a.bin.zst").at(0).method, "HEAD");

    auto missing = client.head(server.url("/b.bin.zst"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpClientTest, RedirectIsFollowedAndOnlyTheFinalHeadIsReported) {
    server.serve("/new", "moved here");
    // The relative Location /new is followed, and the 302 head is not passed to the head handler,
    // so head_calls stays at 1.
    server.set("/old", {.body = "", .status = 302, .headers = {{"Location", "/new"}}});
    auto got = fetch(make_client(), server.url("/old"));

    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, 200);
    EXPECT_EQ(got.head_calls, 1);
    EXPECT_EQ(got.body, "moved here");
}

TEST_F(HttpClientTest, HeadHandlerCanDeclineTheBody) {
    server.respond("/config.json", 404, "not for you");
    auto client = make_client();
    bool body_seen = false;
    // Returning false from the head handler for a failure status makes get return the 404 head
    // without calling the body handler; get_all then also gives the 404 with an empty body.
    auto head = client.get(server.url("/config.json"), {}, [](const ResponseHead& h) { return h.success(); },
                           [&](std::string_view) { return body_seen = true; });

    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 404);
    EXPECT_FALSE(body_seen);

    auto all = client.get_all(server.url("/config.json"), kSmallBody);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->head.status, 404);
    EXPECT_EQ(all->body, "");
}

TEST_F(HttpClientTest, ChunkHandlerCanAbortTheTransfer) {
    server.serve("/big", std::string(100000, 'x'));
    auto client = make_client();
    // An empty head handler is accepted; refusing the first chunk ends the transfer as aborted,
    // after the head.
    auto head = client.get(server.url("/big"), {}, {}, [](std::string_view) { return false; });

    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().kind, ErrorKind::aborted);
    EXPECT_TRUE(head.error().after_head);
}

TEST_F(HttpClientTest, BodyCutMidStreamIsAnError) {
    // The server closes the connection after 5000 of 100000 bytes; that is a transfer error after
    // the head, yet the 5000 bytes that did arrive were handed over.
    server.set("/cut", {.body = std::string(100000, 'x'), .cut_after = 5000});
    auto got = fetch(make_client(), server.url("/cut"));

    ASSERT_FALSE(got.head);
    EXPECT_TRUE(got.head.error().after_head);
    EXPECT_EQ(got.head.error().kind, ErrorKind::transfer);
    EXPECT_TRUE(got.head.error().text.starts_with("error reading response body")) << got.head.error().text;
    EXPECT_EQ(got.body.size(), 5000u);  // what arrived was handed over
}

TEST(HttpClient, RefusedConnectionNamesTheAddressAndTheSystemCause) {
    // A port that was free a moment ago: nothing listens on it.
    asio::io_context io;
    // Port 0 makes the system choose a free port, which local_endpoint reads back before the
    // acceptor closes.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto port = probe.local_endpoint().port();
    probe.close();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/files.json";

    // A generous connect timeout, so that a slow machine still reports the refusal and not a
    // timeout.
    auto got = fetch(make_client({.connect_timeout = 15s}), url);

    ASSERT_FALSE(got.head);
    const Error& error = got.head.error();
    EXPECT_EQ(error.kind, ErrorKind::connect);
    EXPECT_FALSE(error.after_head);
    // The outer text names only the URL; the system cause is the last entry of causes.
    EXPECT_EQ(error.text, "error sending request for url (" + url + ")");
    ASSERT_FALSE(error.causes.empty());
    EXPECT_EQ(error.causes.back(), "Connection refused (os error 111)");
}

TEST(HttpClient, MalformedAddressIsAnInvalidUrl) {
    auto got = fetch(make_client(), "not a url at all");
    ASSERT_FALSE(got.head);
    EXPECT_FALSE(got.head.error().after_head);
    EXPECT_EQ(got.head.error().kind, ErrorKind::invalid_url);
}

TEST_F(HttpClientTest, ReadTimeoutFiresWhenNoDataComes) {
    // before_headers never sends a status line; after_headers sends the head and then stops, so
    // the head handler runs once and that timeout counts as after the head.
    server.set("/silent", {.body = "never", .stall = Stall::before_headers});
    server.set("/stuck", {.body = std::string(1000, 'x'), .stall = Stall::after_headers});
    auto client = make_client({.read_timeout = 1s});

    auto start = std::chrono::steady_clock::now();
    auto silent = fetch(client, server.url("/silent"));
    ASSERT_FALSE(silent.head);
    EXPECT_EQ(silent.head.error().kind, ErrorKind::timeout);
    EXPECT_FALSE(silent.head.error().after_head);

    auto stuck = fetch(client, server.url("/stuck"));
    ASSERT_FALSE(stuck.head);
    EXPECT_EQ(stuck.head.error().kind, ErrorKind::timeout);
    EXPECT_TRUE(stuck.head.error().after_head);
    EXPECT_EQ(stuck.head_calls, 1);
    // Both failures must come well within 10 s, which only the 1 s read timeout can give.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(HttpClientTest, ReadTimeoutSparesABodyThatKeepsComing) {
    // One byte every 1.2 s: slower than a byte a second on average, yet never 2 s
    // without data.
    server.set("/trickle", {.body = std::string(4, 'x'), .chunk_delay = 1200ms, .chunk_size = 1});
    // Four bytes at 1.2 s each take about 4.8 s in all, more than twice the 2 s read timeout, so
    // the timeout must count from the last data received and not from the start.
    auto got = fetch(make_client({.read_timeout = 2s}), server.url("/trickle"));

    ASSERT_TRUE(got.head) << got.head.error().text;
    EXPECT_EQ(got.body.size(), 4u);
}

TEST_F(HttpClientTest, TotalTimeoutCoversTheBody) {
    // 100 bytes in chunks of 5, one every 100 ms, need about 2 s, four times the 500 ms total
    // timeout, so it fires partway through the body.
    server.set("/slow", {.body = std::string(100, 'x'), .chunk_delay = 100ms, .chunk_size = 5});
    auto got = fetch(make_client({.total_timeout = 500ms}), server.url("/slow"));

    ASSERT_FALSE(got.head);
    EXPECT_EQ(got.head.error().kind, ErrorKind::timeout);
    EXPECT_TRUE(got.head.error().after_head);
    EXPECT_LT(got.body.size(), 100u);
}

TEST_F(HttpClientTest, RequestsOfOneClientReuseTheConnection) {
    server.serve("/a", "a");
    server.serve("/b", "b");
    auto client = make_client();
    auto copy = client;  // copies share connections
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fetch(client, server.url("/a")).head);
        ASSERT_TRUE(copy.head(server.url("/b")));
    }
    // Six requests, three per path from the client and from its copy, all travel over one
    // connection.
    EXPECT_EQ(server.connection_count(), 1u);
    EXPECT_EQ(server.request_count("/a"), 3u);
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce) {
    server.serve("/data", std::string(50000, 'd'));
    // Six threads of 20 requests make 120 fetches; the long timeouts keep a loaded machine from
    // failing any of them.
    auto client = make_client({.connect_timeout = 15s, .read_timeout = 300s});
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto got = fetch(client, server.url("/data"));
                if (got.head && got.body.size() == 50000) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 120);
    // At most 12 connections, two per thread, for 120 requests.
    EXPECT_LE(server.connection_count(), 12u);  // reused, not one per request
}

TEST_F(HttpClientTest, SendsUserAgentAndHeaders) {
    server.serve("/feed.json", "{}");
    auto client = make_client({.user_agent = "brask-test/1.0"});
    // Extra headers are sent along with the user agent set in the options.
    auto all = client.get_all(server.url("/feed.json"), kSmallBody, {{"Accept", "application/json"}});

    ASSERT_TRUE(all);
    EXPECT_EQ(all->body, "{}");
    auto request = server.requests("/feed.json").at(0);
    EXPECT_EQ(request.header("user-agent"), "brask-test/1.0");
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST(HttpClient, HttpsIsVerifiedAndAnExtraAuthorityCanBeTrusted) {
    testing::TempDir dir;
    auto certificates = testing::make_test_certificates(dir.path());
    TestHttpServer server(certificates.server);
    server.serve("/update.json", "{}");
    ASSERT_TRUE(server.base_url().starts_with("https://"));

    // The test authority is not among those trusted by default, so verification fails with a tls
    // error; naming its file as extra_ca_file makes the same request succeed.
    auto untrusted = make_client().get_all(server.url("/update.json"), kSmallBody);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, ErrorKind::tls);

    auto trusted =
        make_client({.extra_ca_file = certificates.ca_file}).get_all(server.url("/update.json"), kSmallBody);
    ASSERT_TRUE(trusted) << trusted.error().text;
    EXPECT_EQ(trusted->body, "{}");
}

// get_all holds at most its bound: a body announced larger is refused by its head,
// one that turns out larger ends the transfer as it passes the bound, and the
// server gets to send little more than the bound (and what the kernel buffers).
TEST_F(HttpClientTest, GetAllStopsAtItsBound) {
    // A body of exactly the bound fits whether announced or not; 256 MiB bodies and a body one
    // byte over the bound all fail as too_large after the head, with the bound's 1048576 bytes in
    // the text.
    constexpr std::uint64_t kBound = 1 << 20;
    constexpr std::uint64_t kHuge = std::uint64_t{256} << 20;
    struct Case {
        std::string path;
        Behaviour behaviour;
        bool fits;
    };
    const Case cases[] = {
        {"/exact", {.body = std::string(kBound, 'x')}, true},
        {"/exact-unannounced", {.body = std::string(kBound, 'x'), .send_content_length = false}, true},
        {"/announced", {.body = "x", .repeat = Repeat{"x", kHuge}}, false},
        {"/unannounced", {.body = "x", .send_content_length = false, .repeat = Repeat{"x", kHuge}}, false},
        {"/one-more", {.body = std::string(kBound + 1, 'x'), .send_content_length = false}, false},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.set(c.path, c.behaviour);
        auto got = client.get_all(server.url(c.path), kBound);
        if (c.fits) {
            ASSERT_TRUE(got) << got.error().text;
            EXPECT_EQ(got->body.size(), kBound);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, ErrorKind::too_large);
        EXPECT_TRUE(got.error().after_head);
        EXPECT_EQ(got.error().text, "error reading response body: larger than the limit of 1048576 bytes");
        // Once the client stops reading, the server's answer ends; by then it may have sent no
        // more than the bound, the kernel's buffering and 1 MiB, far below the 256 MiB offered.
        ASSERT_TRUE(testing::wait_until([&] { return server.answers_finished(c.path) == 1; }, 60s));
        EXPECT_LT(server.body_bytes_sent(c.path), kBound + testing::loopback_buffering() + (1 << 20));
    }
}

// An exception of a handler never crosses libcurl: it ends the transfer, the
// request fails with what was thrown, and the client goes on serving.
TEST_F(HttpClientTest, AHandlerThatThrowsEndsItsTransferWithAnError) {
    server.serve("/data", std::string(300000, 'd'));
    struct Case {
        std::string name;
        HeadHandler on_head;
        ChunkHandler on_chunk;
        std::string text;
        std::string cause;
    };
    // Every case gives the same text and differs only in its single cause: the what() of a
    // standard exception, or "an unknown exception" for a thrown int.
    const Case cases[] = {
        {"out of memory in the body", {}, [](std::string_view) -> bool { throw std::bad_alloc(); },
         "error reading response body: the handler of the answer failed", "std::bad_alloc"},
        {"any failure in the body", {}, [](std::string_view) -> bool { throw std::runtime_error("disk on fire"); },
         "error reading response body: the handler of the answer failed", "disk on fire"},
        {"a failure at the head", [](const ResponseHead&) -> bool { throw std::runtime_error("no room for it"); },
         [](std::string_view) { return true; }, "error reading response body: the handler of the answer failed",
         "no room for it"},
        {"something that is no exception", {}, [](std::string_view) -> bool { throw 42; },
         "error reading response body: the handler of the answer failed", "an unknown exception"},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::expected<ResponseHead, Error> head;
        // The throw must not leave get; it comes back as an aborted Error.
        ASSERT_NO_THROW(head = client.get(server.url("/data"), {}, c.on_head, c.on_chunk));
        ASSERT_FALSE(head);
        EXPECT_EQ(head.error().kind, ErrorKind::aborted);
        EXPECT_EQ(head.error().text, c.text);
        EXPECT_EQ(head.error().causes, std::vector<std::string>{c.cause});
    }
    // After four transfers ended by throwing handlers, the same client still fetches all 300000
    // bytes.
    EXPECT_EQ(fetch(client, server.url("/data")).body.size(), 300000u);
}

// A client set to stay on https never follows a redirect from https to another
// scheme; redirects within https are followed. Other clients follow both.
TEST(HttpClient, AClientThatStaysOnHttpsRefusesRedirectsAwayFromIt) {
    testing::TempDir dir;
    auto certificates = testing::make_test_certificates(dir.path());
    TestHttpServer secure(certificates.server);
    TestHttpServer plain;
    plain.serve("/feed.json", "plain");
    secure.serve("/feed.json", "secure");
    secure.set("/to-plain", {.body = "", .status = 302, .headers = {{"Location", plain.url("/feed.json")}}});
    secure.set("/to-secure", {.body = "", .status = 301, .headers = {{"Location", "/feed.json"}}});
    // This one first redirects within https to /to-plain, which then points at plain http, so the
    // refusal must hold at any hop and not only the first.
    secure.set("/to-secure-then-plain", {.body = "", .status = 307, .headers = {{"Location", "/to-plain"}}});
    secure.set("/to-ftp", {.body = "", .status = 302, .headers = {{"Location", "ftp://127.0.0.1/feed.json"}}});
    plain.set("/plain-to-plain", {.body = "", .status = 302, .headers = {{"Location", "/feed.json"}}});

    struct Case {
        std::string url;
        bool stay_on_https;
        std::optional<std::string> body;  // nothing: refused
        std::string refused_target = {};
    };
    // refused_target is the URL the refused hop pointed at, even when it is reached after an
    // allowed hop; a request that starts on plain http is not restricted by stay_on_https.
    const Case cases[] = {
        {secure.url("/to-plain"), true, std::nullopt, plain.url("/feed.json")},
        {secure.url("/to-secure-then-plain"), true, std::nullopt, plain.url("/feed.json")},
        {secure.url("/to-ftp"), true, std::nullopt, "ftp://127.0.0.1/feed.json"},
        {secure.url("/to-secure"), true, "secure"},
        {plain.url("/plain-to-plain"), true, "plain"},
        {secure.url("/to-plain"), false, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.stay_on_https ? " staying on https" : ""));
        // Records are cleared for each case, so the count of plain /feed.json requests shows
        // whether a refused redirect still reached the plain server.
        plain.clear_records();
        auto client = make_client({.extra_ca_file = certificates.ca_file, .stay_on_https = c.stay_on_https});
        auto got = client.get_all(c.url, kSmallBody);
        if (c.body) {
            ASSERT_TRUE(got) << got.error().text;
            EXPECT_EQ(got->body, *c.body);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, ErrorKind::refused_redirect);
        // A refused redirect counts as before the head, since no final head was ever reported.
        EXPECT_FALSE(got.error().after_head);
        EXPECT_EQ(got.error().text, "error sending request for url (" + c.url + ")");
        EXPECT_EQ(got.error().causes,
                  std::vector<std::string>{"refused to follow a redirect away from https to " + c.refused_target});
        // No request at all proves the redirect is refused before the plain server is contacted.
        EXPECT_EQ(plain.request_count("/feed.json"), 0u);
    }
}

}  // namespace
}  // namespace brask::http
