#pragma once
// An HTTP/1.1 server for tests: 127.0.0.1, a free port, plain TCP or TLS, one
// thread of its own, any number of connections at once (keep-alive). What it answers is set
// per path; every request is recorded.
//
//   brask::testing::TestHttpServer server;
//   server.serve("/files/a.bin", "content");              // GET, HEAD, Range: bytes=n-
//   server.serve_folder(dir);                              // any other path: a file under dir
//   server.respond("/config.json", 404);                   // a bare status
//   server.set("/files/b.bin", {.body = "xyz", .honour_range = false});
//   server.set("/slow", {.body = big, .stall = Stall::after_headers});
//   fetch(server.url("/files/a.bin"));
//   EXPECT_EQ(server.request_count("/files/a.bin"), 1u);
//   EXPECT_EQ(server.requests("/files/a.bin")[0].header("range"), "bytes=3-");
//   server.set("/endless", {.body = "[", .repeat = Repeat{"0,", 1 << 27}, .send_content_length = false});
//   wait_until([&] { return server.answers_finished("/endless") == 1; }, 60s);
//   EXPECT_LT(server.body_bytes_sent("/endless"), bound + testing::loopback_buffering());
//
// Paths are matched after percent-decoding of the request target (query cut off).
// The destructor stops the server and closes every connection, stalled ones too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brask::testing {

enum class Stall {
    none,
    before_headers,  // read the request, then send nothing until the client gives up
    after_headers,   // send status and headers, then nothing more
};

// A long body made while it is sent: `text`, `count` times over.
struct Repeat {
    std::string text;
    std::uint64_t count = 0;
};

// How the server answers one path.
struct Behaviour {
    // The content. When absent, the file of the served folder at that path (404 when
    // there is none).
    std::optional<std::string> body;
    // Status of a full answer. A 2xx answer to "Range: bytes=n-" (or "bytes=n-m") gives
    // 206 with Content-Range; a start beyond the end gives 416.
    int status = 200;
    // False: Range headers are ignored and the whole body comes with `status`.
    bool honour_range = true;
    // Send only this many bytes of the body (after the headers announced all of
    // it), then close the connection.
    std::optional<std::uint64_t> cut_after;
    Stall stall = Stall::none;
    // A slow body: `chunk_size` bytes at a time with this pause before each piece.
    std::chrono::milliseconds chunk_delay{0};
    std::size_t chunk_size = 16384;
    // False: no Content-Length; the body ends when the server closes the connection.
    bool send_content_length = true;
    // The body in chunks (Transfer-Encoding: chunked), without Content-Length, on a
    // connection that stays open.
    bool chunked = false;
    // Extra response headers, e.g. {"Location", "/other"}.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent after `body`, never held whole; Range headers are then ignored.
    std::optional<Repeat> repeat;
};

struct RecordedRequest {
    std::string method;       // "GET", "HEAD", ...
    std::string path;         // percent-decoded, without the query
    std::string target;       // as sent
    std::size_t connection;   // 1 for the first accepted connection, and so on
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased

    // The value of a header (name in any case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// Certificate chain and private key (PEM files) of an HTTPS test server.
struct TlsFiles {
    std::filesystem::path certificate_chain;
    std::filesystem::path private_key;
};

// A throw-away certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, written into `folder` with the openssl tool. Clients
// trust the server by adding `ca_file` to their trusted certificates.
struct TestCertificates {
    std::filesystem::path ca_file;
    TlsFiles server;
};
TestCertificates make_test_certificates(const std::filesystem::path& folder);

// The most that the kernel can hold between a sender and a receiver on this
// machine's loopback (the largest send and receive buffers together): a client
// that stops reading has had at most this much more sent to it than it read.
std::uint64_t loopback_buffering();

class TestHttpServer {
public:
    TestHttpServer();  // listening and serving when the constructor returns
    // HTTPS with this identity; base_url() then starts with "https://".
    explicit TestHttpServer(const TlsFiles& tls);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>/" (or "https://...")
    std::string base_url() const;
    // base_url() joined with `path` ("/a/b" or "a/b"), without any encoding.
    std::string url(std::string_view path) const;

    // A file at `path` (full body, status 200, Range honoured).
    void serve(std::string path, std::string body);
    // Paths without a behaviour of their own, and behaviours without a body, read
    // files under `root` (URL path joined to it; ".." is refused).
    void serve_folder(std::filesystem::path root);
    // A bare status with an optional body for `path`.
    void respond(std::string path, int status, std::string body = {});
    // Any behaviour for `path`; replaces the earlier one.
    void set(std::string path, Behaviour behaviour);
    // Forgets the behaviour of `path`.
    void remove(const std::string& path);

    // Thread-safe views of what was received.
    std::size_t request_count(std::string_view path) const;
    std::vector<RecordedRequest> requests(std::string_view path) const;
    std::vector<RecordedRequest> requests() const;  // all, in arrival order
    std::size_t connection_count() const;           // connections accepted so far
    void clear_records();

    // Bytes of answer bodies to `path` handed to the connection so far (the kernel
    // took them; the client need not have read them all).
    std::uint64_t body_bytes_sent(std::string_view path) const;
    // Answers to `path` that have ended: sent whole, or cut off because the client
    // went away.
    std::size_t answers_finished(std::string_view path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brask::testing
