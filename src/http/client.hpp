#pragma once
// The HTTP(S) client (libcurl). One client per task or patch run; copies share the
// same connections, DNS cache and TLS sessions, so a run's requests reuse what the
// earlier ones opened. TLS is always verified against the system store.
//
// Every request blocks until it ends: run it on the runtime's blocking pool.
// Redirects are followed, ten at most; a redirect's own body is never read. A 3xx
// that names no target (no Location, or a blank one) and a 304 are final answers.
// The caller's handlers may fail by throwing: the exception never reaches libcurl;
// it ends the transfer, which then fails with ErrorKind::aborted and its text.
//
//   auto client = HttpClient::create({.connect_timeout = 15s, .read_timeout = 300s});
//   auto head = client->get(url, {{"Range", "bytes=3-"}},
//       [](const ResponseHead& h) { return h.success(); },    // false: body not read
//       [&](std::string_view chunk) { return write(chunk); }); // false: abort
//   if (!head) log(head.error().text);
#include "common/result.hpp"
#include "http/error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brask::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
    // Time allowed to establish a connection (curl's default when absent).
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Waiting this long without receiving a byte (for the head or the body) is a
    // time-out; a transfer that keeps receiving never times out. Whole seconds.
    std::optional<std::chrono::seconds> read_timeout;
    // Time allowed for a whole request, redirects and body included.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Sent as User-Agent when not empty.
    std::string user_agent;
    // A PEM file of certificates trusted besides the system store (tests only).
    std::filesystem::path extra_ca_file;
    // A request that starts on https follows redirects to https addresses only; a
    // redirect to any other scheme fails it (ErrorKind::refused_redirect). Off: a
    // redirect may lead to http as well.
    bool stay_on_https = false;
};

struct ResponseHead {
    int status = 0;
    // The announced length of the body of this answer (Content-Length), if any.
    std::optional<std::uint64_t> content_length;
    // In the order received; names lower-cased.
    Headers headers;

    bool success() const { return status >= 200 && status <= 299; }
    // The first value of a header (name in any case).
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    ResponseHead head;
    std::string body;
};

// Called once with the final answer's head (after redirects); false ends the
// request there without reading the body, which is no error.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called for each piece of the body in order; false aborts the transfer
// (the request then fails with ErrorKind::aborted).
using ChunkHandler = std::function<bool(std::string_view)>;

class HttpClient {
public:
    // Fails with the library's text when the client cannot be set up.
    static Result<HttpClient> create(ClientOptions options);

    // GET with extra request headers; the head goes to `on_head` before the body
    // goes to `on_chunk`. Answers the head, or an error.
    std::expected<ResponseHead, Error> get(std::string_view url, const Headers& headers, const HeadHandler& on_head,
                                           const ChunkHandler& on_chunk) const;
    // HEAD: the answer's head; content_length is the announced one.
    std::expected<ResponseHead, Error> head(std::string_view url, const Headers& headers = {}) const;
    // GET of a small body into memory, of at most `max_body` bytes. The body of an
    // answer outside 200-299 is not read (the response then has an empty body). A
    // body announced or found to be larger ends the transfer at once, before more
    // than `max_body` bytes are held: ErrorKind::too_large, "error reading response
    // body: larger than the limit of <max_body> bytes".
    std::expected<Response, Error> get_all(std::string_view url, std::uint64_t max_body,
                                           const Headers& headers = {}) const;

    const ClientOptions& options() const;

    struct Shared;  // internal: what the copies of one client share

private:
    explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

}  // namespace brask::http
