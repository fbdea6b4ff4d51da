// A user behind a proxy: https requests go through a CONNECT tunnel, and the
// proxy's own "200 Connection established" must never pass for the server's answer.
#include "http/client.hpp"

#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

#include <gtest/gtest.h>

#include "runtime/asio.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brask::http {
namespace {

using asio::ip::tcp;

// A CONNECT-only proxy on 127.0.0.1 that tunnels each connection to the
// port it names on 127.0.0.1, until either side closes.
class TunnelProxy {
public:
    // Binding to port 0 on loopback lets the system pick a free port, which url() reads back. The
    // accept thread starts in the body, after every member is built, so serve() never sees an
    // unconstructed acceptor_ or tunnels_.
    TunnelProxy() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~TunnelProxy() {
        // stopping_ is set before the wake-up connection, so serve() returns on that accept
        // instead of starting a tunnel for it. tunnels_ is joined only after thread_, because
        // serve() is the only thread that appends to it.
        stopping_ = true;
        asio::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ignored);  // ends the blocking accept
        thread_.join();
        for (auto& tunnel : tunnels_) tunnel.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

private:
    // Copies until a read fails, which includes end of stream, or until a write fails or is short.
    // It then shuts down only the sending side of `to`, so the peer sees the end while the other
    // direction keeps flowing.
    static void pump(tcp::socket& from, tcp::socket& to) {
        char buffer[16384];
        asio::error_code error;
        for (;;) {
            const std::size_t n = from.read_some(asio::buffer(buffer), error);
            if (error || asio::write(to, asio::buffer(buffer, n), error) != n || error) break;
        }
        to.shutdown(tcp::socket::shutdown_send, error);
    }

    // Each accepted socket is moved into its own thread. The loop blocks in accept, and only the
    // destructor's wake-up connection ends it.
    void serve() {
        for (;;) {
            asio::error_code error;
            tcp::socket client(io_);
            acceptor_.accept(client, error);
            if (error || stopping_) return;
            tunnels_.emplace_back([this, client = std::move(client)]() mutable { tunnel(client); });
        }
    }

    void tunnel(tcp::socket& client) {
        asio::error_code error;
        std::string request;
        asio::read_until(client, asio::dynamic_buffer(request), "\r\n\r\n", error);
        const auto colon = request.find(':');
        const auto space = request.find(' ', colon);
        if (error || !request.starts_with("CONNECT ") || colon == std::string::npos) return;
        const auto port = static_cast<unsigned short>(std::stoi(request.substr(colon + 1, space - colon - 1)));
        tcp::socket server(io_);
        server.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
        if (error) return;
        // The proxy's own 200 goes out before any relayed byte. It is the answer the client must
        // not report as the server's.
        asio::write(client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), error);
        // The thread holds client and server by reference, and both are locals. The join below
        // keeps them alive until both directions have ended.
        std::thread upstream([&] { pump(client, server); });
        pump(server, client);
        upstream.join();
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    // Atomic because the destructor writes it on one thread and serve() reads it on another.
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> tunnels_;  // one per connection; they end when it closes
};

// Sets an environment variable for the life of the object (nullptr: unset).
class ScopedEnv {
public:
    // The old value is copied into a string, because a later setenv may overwrite the storage
    // getenv points to.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that was unset before is unset again rather than left empty.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HttpClientBehindProxy, TheServersAnswerIsReportedNotTheTunnels) {
    testing::TempDir dir;
    auto certificates = testing::make_test_certificates(dir.path());
    // The server speaks https, and extra_ca_file below lets the client trust its test certificate.
    testing::TestHttpServer server(certificates.server);
    server.serve("/files/a.bin", "abcdef");
    TunnelProxy proxy;
    ScopedEnv https_proxy("https_proxy", proxy.url().c_str());
    // Both spellings of no_proxy are cleared so that nothing exempts the loopback server from the
    // proxy.
    ScopedEnv no_proxy("no_proxy", nullptr);
    ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    auto client = HttpClient::create({.extra_ca_file = certificates.ca_file});
    ASSERT_TRUE(client);

    // A missing file must come back as the server's 404, not as the tunnel's 200.
    auto missing = client->head(server.url("/files/a.bin.zst"));
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_EQ(missing->status, 404);

    std::string body;
    // "bytes=2-" of "abcdef" starts at offset 2, giving "cdef": 4 bytes with status 206. The body
    // is taken only when head.success() holds.
    auto resumed = client->get(server.url("/files/a.bin"), {{"Range", "bytes=2-"}},
                               [](const ResponseHead& head) { return head.success(); },
                               [&](std::string_view chunk) { return body.append(chunk), true; });
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_EQ(resumed->status, 206);
    EXPECT_EQ(resumed->content_length, 4u);
    EXPECT_EQ(body, "cdef");
    // Shows the request went through the tunnel and reached the server.
    EXPECT_GE(server.request_count("/files/a.bin"), 1u);
}

}  // namespace
}  // namespace brask::http
