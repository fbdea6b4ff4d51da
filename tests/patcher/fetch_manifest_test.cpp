// The manifest request and its error texts, and the error-chain format.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "patcher/error_chain.hpp"
#include "patcher/fetch_manifest.hpp"
#include "patcher/http_client.hpp"
#include "runtime/task.hpp"
#include "support/test_http_server.hpp"

namespace brask::patcher {
namespace {

using brask::testing::TestHttpServer;

class FetchManifest : public ::testing::Test {
protected:
    // block_on waits for the fetch_manifest task and returns its Result, so each test runs
    // straight through.
    Result<std::vector<PatchFile>> fetch(const std::string& url) {
        return runtime::block_on(fetch_manifest(*client, url));
    }

    TestHttpServer server;
    Result<http::HttpClient> client = build_http_client();
};

TEST_F(FetchManifest, ReadsBothEntryForms) {
    // One array holds both entry forms: an object with named keys (hash given first here) and a
    // positional array of name, size, hash. 18446744073709551615 is the largest uint64 and must
    // come through exactly. Backslashes in names are kept, and trailing whitespace is accepted.
    server.serve("/files.json", R"([{"hash": 7, "fileName": "data\\a.bin", "size": 3}, ["b.txt", 0, 18446744073709551615]]
  )");
    auto manifest = fetch(server.url("/files.json"));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(*manifest, (std::vector<PatchFile>{{"data\\a.bin", 3, 7}, {"b.txt", 0, 18446744073709551615ull}}));

    // An empty array is an empty manifest, not an error.
    server.serve("/empty.json", "[]");
    EXPECT_EQ(fetch(server.url("/empty.json")), std::vector<PatchFile>{});
}

// The 500 response carries "[]", which would parse, yet it is refused; 304 is not a success status
// either.
TEST_F(FetchManifest, StatusOutsideSuccessIsRefusedUnread) {
    server.respond("/gone.json", 500, "[]");
    server.respond("/same.json", 304);
    EXPECT_EQ(fetch(server.url("/gone.json")).error(), "Patch server returned status: 500 Internal Server Error");
    EXPECT_EQ(fetch(server.url("/same.json")).error(), "Patch server returned status: 304 Not Modified");
}

// "{}" is valid JSON of the wrong type. A 204 has no body, which gives EOF at column 0. In both
// cases the parse error follows the decode error after " → ".
TEST_F(FetchManifest, BodyThatIsNoManifest) {
    server.serve("/object.json", "{}");
    EXPECT_EQ(fetch(server.url("/object.json")).error(),
              "Failed to parse file manifest: error decoding response body → "
              "invalid type: map, expected a sequence at line 1 column 1");

    server.respond("/nothing.json", 204);
    EXPECT_EQ(fetch(server.url("/nothing.json")).error(),
              "Failed to parse file manifest: error decoding response body → "
              "EOF while parsing a value at line 1 column 0");
}

TEST_F(FetchManifest, BodyCutOff) {
    // The body is 100000 blanks and then "[]", cut after 50000 bytes, so the array never arrives;
    // only the error prefix is checked.
    server.set("/cut.json", {.body = std::string(100000, ' ') + "[]", .cut_after = 50000});
    auto result = fetch(server.url("/cut.json"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to parse file manifest: ")) << result.error();
}

TEST_F(FetchManifest, NoServer) {
    auto result = fetch("http://127.0.0.1:1/files.json");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(
        "Failed to connect to patch server: error sending request for url (http://127.0.0.1:1/files.json) → "))
        << result.error();
}

// The body is 1 + 5000 + 1 = 5002 bytes, against a limit of 4096, both with and without a length
// header. With a limit of exactly 5002 it parses, so the limit is inclusive.
TEST_F(FetchManifest, ABodyPastTheLimitIsRefused) {
    const std::string body = "[" + std::string(5000, ' ') + "]";
    server.serve("/announced.json", body);
    server.set("/unannounced.json", {.body = body, .send_content_length = false});
    for (const char* path : {"/announced.json", "/unannounced.json"}) {
        auto refused = runtime::block_on(fetch_manifest(*client, server.url(path), 4096));
        EXPECT_EQ(refused, fail("Failed to parse file manifest: body larger than the limit of 4096 bytes")) << path;
        EXPECT_EQ(runtime::block_on(fetch_manifest(*client, server.url(path), body.size())), std::vector<PatchFile>{})
            << path;
    }
}

// A server that answers with an endless body of blanks, without a length.
class EndlessServer {
public:
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then reads
    // back. The serving thread starts only after port_ is set.
    EndlessServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // On Linux, shutdown wakes an accept4 that never got a connection, so join returns even when
    // no request came.
    ~EndlessServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/files.json"; }

private:
    // Serves a single connection. It reads until the blank line that ends the request headers,
    // then sends a 200 with no Content-Length and then 1 MiB blocks of blanks until a send fails
    // once the client has closed. MSG_NOSIGNAL makes a send to a closed peer return an error
    // instead of raising SIGPIPE.
    void serve() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        char request[4096];
        std::string seen;
        while (seen.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, request, sizeof request, 0);
            if (n <= 0) break;
            seen.append(request, static_cast<std::size_t>(n));
        }
        // "[" opens an array that is never closed, so only the size limit can end the read.
        const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string blanks(1 << 20, ' ');
        while (::send(client, blanks.data(), blanks.size(), MSG_NOSIGNAL) > 0) {}
        ::close(client);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The peak resident size of this process, in bytes, since the last reset.
std::uint64_t peak_resident() {
    // VmHWM in /proc/self/status is the peak resident set in kB, hence the factor of 1024; the
    // function returns 0 if the line is absent.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // substr(6) drops "VmHWM:", and stoull skips the leading blanks and stops at " kB".
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST_F(FetchManifest, AnEndlessBodyEndsAtTheNamedLimitWithBoundedMemory) {
    EndlessServer endless;
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::uint64_t before = peak_resident();
    // No limit is passed, so the default kManifestSizeLimit applies.
    auto refused = runtime::block_on(fetch_manifest(*client, endless.url()));
    EXPECT_EQ(refused, fail(fmt::format("Failed to parse file manifest: body larger than the limit of {} bytes",
                                        kManifestSizeLimit)));
    // maybe_unused, because under a sanitizer the check below is compiled out.
    [[maybe_unused]] const std::uint64_t grown = peak_resident() - before;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers keep freed buffers or shadow memory resident.)
    EXPECT_LE(grown, kManifestSizeLimit * 7 / 4) << "grew by " << (grown >> 20) << " MiB";
#endif
}

// A chain with no causes is just its text; causes follow the outer text in order, each after " →
// ".
TEST(FormatErrorChain, JoinsCausesWithArrows) {
    EXPECT_EQ(format_error_chain(http::Error{.text = "alone"}), "alone");
    EXPECT_EQ(format_error_chain(http::Error{.text = "outer", .causes = {"middle", "inner"}}),
              "outer → middle → inner");
}

}  // namespace
}  // namespace brask::patcher
