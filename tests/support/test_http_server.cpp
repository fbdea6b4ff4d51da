/*
 * Runs a loopback HTTP/1.1 server, plain or over TLS, on a thread of its own with one Asio
 * io_context. Tests register a Behaviour for each path, or a folder to serve. The accept loop
 * spawns one coroutine session per connection. Each session parses a request head, drops the
 * request body, records the request and sends an answer shaped by the behaviour. Records,
 * behaviours and byte counters sit under one mutex shared by test threads and the server thread.
 * The table of open sockets is touched on the server thread only. The destructor closes everything
 * on that thread, so the io_context runs out of work and the thread can be joined.
 */
#include "support/test_http_server.hpp"

#include "runtime/asio.hpp"
#include <asio/ssl.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <future>
#include <mutex>
#include <thread>

namespace brask::testing {
namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

std::string lower(std::string_view text) {
    std::string out(text);
    // Passing unsigned char keeps bytes above 127 valid input for std::tolower.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Decodes %XX escapes, so "a%2Fb" gives "a/b"; a '%' without two hex digits after it is kept as it
// is.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Any other code still gets a phrase, so the status line stays well formed.
        default: return "Status";
    }
}

// Informational, 204 and 304 answers carry no body, so the server sends neither framing nor a body
// for them.
bool has_no_body(int status) { return status < 200 || status == 204 || status == 304; }

// "bytes=n-" or "bytes=n-m": the first and (optional) last byte.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(std::string_view value) {
    if (!value.starts_with("bytes=")) return std::nullopt;
    value.remove_prefix(6);
    auto dash = value.find('-');
    // A suffix range such as "bytes=-5" (dash at 0) is refused, and so is a value without a dash.
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::uint64_t first = 0;
    if (std::from_chars(value.data(), value.data() + dash, first).ptr != value.data() + dash) return std::nullopt;
    auto rest = value.substr(dash + 1);
    // "bytes=4-" gives first 4 and no last byte, meaning up to the end.
    if (rest.empty()) return std::pair{first, std::optional<std::uint64_t>{}};
    // The last number must parse in full and must not be below the first, so "bytes=5-3" is
    // refused.
    std::uint64_t last = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), last).ptr != rest.data() + rest.size() || last < first)
        return std::nullopt;
    return std::pair{first, std::optional<std::uint64_t>{last}};
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    // Stored names are lowercased at parse time, so the queried name is lowercased too; the first
    // matching header wins.
    auto key = lower(name);
    for (const auto& [n, v] : headers)
        if (n == key) return v;
    return std::nullopt;
}

struct TestHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Engaged only by the TLS constructor; it decides whether sessions handshake and whether
    // base_url says https.
    std::optional<asio::ssl::context> tls;
    std::uint16_t port = 0;
    std::thread thread;

    // Touched by the server thread only: the socket of each open connection.
    std::map<std::size_t, tcp::socket*> open_sockets;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, Behaviour, std::less<>> behaviours;
    std::optional<std::filesystem::path> folder;
    std::vector<RecordedRequest> records;
    // Counts every accepted connection and is never decremented; each new value is also that
    // connection's session id.
    std::size_t connections = 0;
    struct Sent {
        std::uint64_t body_bytes = 0;
        std::size_t finished = 0;
    };
    std::map<std::string, Sent, std::less<>> sent;  // by path

    // Counts body payload only, after its write has completed; chunk framing is not included.
    void count_sent(const std::string& path, std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        sent[path].body_bytes += bytes;
    }

    // Counts an answer as finished when it goes out of scope, also when the
    // client's going away ends it with an exception.
    struct FinishedMark {
        Impl& impl;
        // A reference: the caller's request must outlive the mark, as it does in answer.
        const std::string& path;
        ~FinishedMark() {
            std::lock_guard lock(impl.mutex);
            ++impl.sent[path].finished;
        }
    };

    // Runs until async_accept throws, which happens once the destructor closes the acceptor.
    awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(use_awaitable);
            // Disables Nagle's algorithm, so small writes such as headers and single chunks leave
            // at once.
            socket.set_option(tcp::no_delay(true));
            std::size_t id;
            {
                std::lock_guard lock(mutex);
                id = ++connections;
            }
            if (tls) {
                auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), *tls);
                // A raw pointer into the stream that the session's shared_ptr keeps alive; the
                // session erases the entry before it ends, and the destructor closes whatever
                // remains.
                open_sockets[id] = &stream->next_layer();
                asio::co_spawn(io, session(stream, id), asio::detached);
            } else {
                auto stream = std::make_shared<tcp::socket>(std::move(socket));
                open_sockets[id] = stream.get();
                asio::co_spawn(io, session(stream, id), asio::detached);
            }
        }
    }

    template <class Stream>
    awaitable<void> session(std::shared_ptr<Stream> socket, std::size_t id) {
        try {
            if constexpr (!std::is_same_v<Stream, tcp::socket>) {
                co_await socket->async_handshake(asio::ssl::stream_base::server, use_awaitable);
            }
            std::string buffer;
            for (;;) {
                // n counts up to and including the blank line; bytes after it (the start of a body
                // or of the next request) stay in the buffer for the next step.
                std::size_t n = co_await asio::async_read_until(*socket, asio::dynamic_buffer(buffer), "\r\n\r\n", use_awaitable);
                std::string head = buffer.substr(0, n);
                buffer.erase(0, n);
                RecordedRequest request = parse_request(head, id);
                // A request body is read and dropped.
                if (auto length = request.header("content-length")) {
                    // A value that is not a number makes stoull throw, which ends the session
                    // through the catch below.
                    std::size_t size = std::stoull(*length);
                    if (buffer.size() < size)
                        co_await asio::async_read(*socket, asio::dynamic_buffer(buffer), asio::transfer_exactly(size - buffer.size()), use_awaitable);
                    buffer.erase(0, size);
                }
                {
                    std::lock_guard lock(mutex);
                    records.push_back(request);
                }
                if (!co_await answer(*socket, request)) break;
            }
        } catch (const std::exception&) {
            // The peer went away or the server stops.
        }
        // Runs after a normal end and after an exception alike.
        std::error_code ignored;
        auto& tcp_socket = socket->lowest_layer();
        tcp_socket.shutdown(tcp::socket::shutdown_both, ignored);
        tcp_socket.close(ignored);
        // Erased here so the destructor never touches a socket whose session has already freed it.
        open_sockets.erase(id);
    }

    // "GET /a%20b?x=1 HTTP/1.1" gives method "GET", target "/a%20b?x=1" and path "/a b"; the query
    // is kept only in the target.
    static RecordedRequest parse_request(std::string_view head, std::size_t connection) {
        RecordedRequest request;
        request.connection = connection;
        auto line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        auto sp1 = line.find(' ');
        auto sp2 = line.find(' ', sp1 + 1);
        request.method = std::string(line.substr(0, sp1));
        request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view path = request.target;
        if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
        request.path = percent_decode(path);
        std::size_t pos = line_end + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            std::string_view header = head.substr(pos, end - pos);
            pos = end + 2;
            // The empty line ends the head.
            if (header.empty()) break;
            auto colon = header.find(':');
            // Lines without a colon are skipped rather than rejected.
            if (colon == std::string_view::npos) continue;
            request.headers.emplace_back(lower(trim(header.substr(0, colon))), std::string(trim(header.substr(colon + 1))));
        }
        return request;
    }

    // The behaviour and body for a path; the body is empty with status 404 when
    // nothing is there.
    std::pair<Behaviour, std::optional<std::string>> lookup(const std::string& path) {
        Behaviour behaviour;
        std::optional<std::filesystem::path> root;
        {
            std::lock_guard lock(mutex);
            if (auto it = behaviours.find(path); it != behaviours.end()) behaviour = it->second;
            root = folder;
        }
        // A registered body takes priority over a file in the served folder.
        if (behaviour.body) return {behaviour, behaviour.body};
        // A path containing ".." is never read from the folder. relative_path drops the leading
        // '/', since joining an absolute path would replace the root.
        if (root && path.find("..") == std::string::npos) {
            auto file = *root / std::filesystem::path(path).relative_path();
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec)) {
                std::ifstream in(file, std::ios::binary);
                return {behaviour, std::string(std::istreambuf_iterator<char>(in), {})};
            }
        }
        return {behaviour, std::nullopt};
    }

    // Reads and discards data until the peer closes or the server closes the socket; it leaves
    // only by throwing, and that throw ends the session.
    template <class Stream>
    static awaitable<void> wait_until_closed(Stream& socket) {
        char scratch[1024];
        for (;;) co_await socket.async_read_some(asio::buffer(scratch), use_awaitable);
    }

    // One piece of a body, framed as a chunk when the body is chunked.
    template <class Stream>
    awaitable<void> send_piece(Stream& socket, const std::string& path, std::string_view piece, bool chunked) {
        // A zero-size chunk marks the end of a chunked body.
        if (piece.empty()) co_return;  // an empty chunk would end the body
        if (!chunked) {
            co_await asio::async_write(socket, asio::buffer(piece.data(), piece.size()), use_awaitable);
        } else {
            char size[20];
            // A 300-byte piece is framed as "12c\r\n", the bytes, then "\r\n".
            const auto end = std::to_chars(size, size + sizeof size, piece.size(), 16).ptr;
            const std::string open = std::string(size, end) + "\r\n";
            const std::array pieces{asio::buffer(open), asio::buffer(piece.data(), piece.size()),
                                    asio::buffer("\r\n", 2)};
            co_await asio::async_write(socket, pieces, use_awaitable);
        }
        count_sent(path, piece.size());
    }

    // The repeated text, in pieces of about 64 KiB made from it.
    template <class Stream>
    awaitable<void> send_repeated(Stream& socket, const std::string& path, const Repeat& repeat, bool chunked) {
        if (repeat.text.empty()) co_return;
        // For text "ab", per_piece is 32768, so each piece is 65536 bytes; a count of 100000 gives
        // three full pieces and one of 1696 repetitions.
        const std::uint64_t per_piece = std::max<std::uint64_t>(1, 65536 / repeat.text.size());
        std::string piece;
        for (std::uint64_t i = 0; i < per_piece; ++i) piece += repeat.text;
        for (std::uint64_t left = repeat.count; left > 0;) {
            const std::uint64_t times = std::min(left, per_piece);
            const std::size_t n = static_cast<std::size_t>(times * repeat.text.size());
            co_await send_piece(socket, path, std::string_view(piece).substr(0, n), chunked);
            left -= times;
        }
    }

    // Sends one answer; false when the connection is to be closed afterwards.
    template <class Stream>
    awaitable<bool> answer(Stream& socket, const RecordedRequest& request) {
        // Counts every answer once, however it ends: returning, stalling or failing on a write.
        FinishedMark finished{*this, request.path};
        auto [behaviour, found] = lookup(request.path);
        int status = behaviour.status;
        std::string body;
        if (found) {
            body = std::move(*found);
        } else if (behaviour.status == 200) {
            // Only a missing path with the default status 200 becomes 404; an explicit status is
            // kept, with an empty body.
            status = 404;
        }
        if (behaviour.stall == Stall::before_headers) {
            // The client gets no response at all.
            co_await wait_until_closed(socket);
            co_return false;
        }

        std::vector<std::pair<std::string, std::string>> headers;
        auto range = request.header("range");
        // Ranges apply only to a successful, found body that has no repeated filler and whose
        // behaviour allows ranges.
        if (range && behaviour.honour_range && !behaviour.repeat && status >= 200 && status < 300 && found) {
            if (auto parsed = parse_range(*range)) {
                std::uint64_t size = body.size();
                auto [first, last] = *parsed;
                if (first >= size) {
                    status = 416;
                    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                    body.clear();
                } else {
                    std::uint64_t end = std::min<std::uint64_t>(last.value_or(size - 1), size - 1);
                    status = 206;
                    headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" + std::to_string(size));
                    body = body.substr(first, end - first + 1);
                }
            }
        }
        if (has_no_body(status)) {
            body.clear();
            behaviour.repeat.reset();
        }
        // The length of the filler, added to Content-Length below.
        const std::uint64_t repeated = behaviour.repeat ? behaviour.repeat->text.size() * behaviour.repeat->count : 0;

        const bool chunked = behaviour.chunked && !has_no_body(status);
        // Keep-alive needs framing that marks the body's end, no cut, and no "Connection: close"
        // from the client.
        bool keep_alive = (behaviour.send_content_length || chunked) && !behaviour.cut_after &&
                          lower(request.header("connection").value_or("")) != "close";
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        if (chunked) {
            out += "Transfer-Encoding: chunked\r\n";
        } else if (behaviour.send_content_length && !has_no_body(status)) {
            // With cut_after, this still states the full size, so the client sees the body end
            // early.
            out += "Content-Length: " + std::to_string(body.size() + repeated) + "\r\n";
        }
        if (!keep_alive) out += "Connection: close\r\n";
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        // Behaviour headers follow the generated ones and are not checked for duplicates.
        for (const auto& [name, value] : behaviour.headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        co_await asio::async_write(socket, asio::buffer(out), use_awaitable);

        if (behaviour.stall == Stall::after_headers) {
            co_await wait_until_closed(socket);
            co_return false;
        }
        // A HEAD answer is headers only.
        if (request.method == "HEAD") co_return keep_alive;

        std::size_t limit = std::min<std::uint64_t>(body.size(), behaviour.cut_after.value_or(body.size()));
        // With a delay, the body goes out in chunk_size pieces (at least one byte), each after a
        // wait; without one, it goes out as one piece.
        std::size_t piece = behaviour.chunk_delay.count() > 0 ? std::max<std::size_t>(behaviour.chunk_size, 1) : limit;
        asio::steady_timer timer(socket.get_executor());
        for (std::size_t sent = 0; sent < limit;) {
            if (behaviour.chunk_delay.count() > 0) {
                timer.expires_after(behaviour.chunk_delay);
                co_await timer.async_wait(use_awaitable);
            }
            std::size_t n = std::min(piece, limit - sent);
            co_await send_piece(socket, request.path, std::string_view(body).substr(sent, n), chunked);
            sent += n;
        }
        // A cut answer sends neither the filler nor the final empty chunk, and since keep_alive is
        // then false, the session closes the connection.
        if (behaviour.repeat && !behaviour.cut_after)
            co_await send_repeated(socket, request.path, *behaviour.repeat, chunked);
        if (chunked && !behaviour.cut_after)
            co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), use_awaitable);
        co_return keep_alive;
    }
};

TestHttpServer::TestHttpServer(const TlsFiles& tls) : TestHttpServer() {
    // The accept loop only reads `tls` for connections accepted later; set it on
    // the server thread so no connection sees half of it.
    std::promise<void> ready;
    asio::post(impl_->io, [&] {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls.certificate_chain.string());
        impl_->tls->use_private_key_file(tls.private_key.string(), asio::ssl::context::pem);
        ready.set_value();
    });
    // Blocks until the context is set up, so base_url reports https by the time the constructor
    // returns.
    ready.get_future().get();
}

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
    // The thread runs the io_context until it has no more work, which the destructor brings about.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TestHttpServer::~TestHttpServer() {
    // Posted to the server thread because open_sockets is not guarded by the mutex.
    asio::post(impl_->io, [impl = impl_.get()] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
        for (auto& [id, socket] : impl->open_sockets) {
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
        }
        // Closing makes pending reads fail, so every session and the accept loop end and run()
        // returns before join.
        impl->open_sockets.clear();
    });
    impl_->thread.join();
}

std::uint16_t TestHttpServer::port() const { return impl_->port; }

std::string TestHttpServer::base_url() const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + "/";
}

std::string TestHttpServer::url(std::string_view path) const {
    // url("/a") and url("a") both give the base URL followed by "a".
    if (path.starts_with('/')) path.remove_prefix(1);
    return base_url() + std::string(path);
}

// Other Behaviour fields keep their defaults.
void TestHttpServer::serve(std::string path, std::string body) { set(std::move(path), Behaviour{.body = std::move(body)}); }

void TestHttpServer::serve_folder(std::filesystem::path root) {
    std::lock_guard lock(impl_->mutex);
    impl_->folder = std::move(root);
}

void TestHttpServer::respond(std::string path, int status, std::string body) {
    set(std::move(path), Behaviour{.body = std::move(body), .status = status});
}

void TestHttpServer::set(std::string path, Behaviour behaviour) {
    // Paths are stored with a leading '/' to match the decoded request paths that lookup uses.
    if (!path.starts_with('/')) path.insert(0, "/");
    std::lock_guard lock(impl_->mutex);
    impl_->behaviours[std::move(path)] = std::move(behaviour);
}

void TestHttpServer::remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->behaviours.erase(path.starts_with('/') ? path : "/" + path);
}

std::size_t TestHttpServer::request_count(std::string_view path) const { return requests(path).size(); }

// Matches the decoded path without its query, so "/a%20b?x=1" counts under "/a b".
std::vector<RecordedRequest> TestHttpServer::requests(std::string_view path) const {
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->records)
        if (r.path == key) out.push_back(r);
    return out;
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

std::size_t TestHttpServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

void TestHttpServer::clear_records() {
    std::lock_guard lock(impl_->mutex);
    // Connection counts and sent-byte counters are kept.
    impl_->records.clear();
}

std::uint64_t TestHttpServer::body_bytes_sent(std::string_view path) const {
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->sent.find(key);
    return it == impl_->sent.end() ? 0 : it->second.body_bytes;
}

std::size_t TestHttpServer::answers_finished(std::string_view path) const {
    std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->sent.find(key);
    return it == impl_->sent.end() ? 0 : it->second.finished;
}

// A missing or unreadable file adds 0, since each value starts at 0.
std::uint64_t loopback_buffering() {
    // "min default max" in bytes; the largest buffer a socket may grow to.
    auto largest = [](const char* file) {
        std::ifstream in(file);
        std::uint64_t low = 0, usual = 0, high = 0;
        in >> low >> usual >> high;
        return high;
    };
    return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
}

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto at = [&](const char* name) { return (folder / name).string(); };
    std::ofstream(at("server.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\n"
                                       "extendedKeyUsage=serverAuth\n";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands[] = {
        "openssl req -x509" + key + " -keyout '" + at("ca.key") + "' -out '" + at("ca.pem") +
            "' -days 2 -subj '/CN=Brask Test CA'",
        "openssl req" + key + " -keyout '" + at("server.key") + "' -out '" + at("server.csr") + "' -subj '/CN=127.0.0.1'",
        "openssl x509 -req -in '" + at("server.csr") + "' -CA '" + at("ca.pem") + "' -CAkey '" + at("ca.key") +
            "' -CAcreateserial -out '" + at("server.pem") + "' -days 2 -extfile '" + at("server.ext") + "'",
    };
    for (const auto& command : commands) {
        // Output is discarded; any nonzero exit throws with the failed command.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    return {.ca_file = at("ca.pem"), .server = {.certificate_chain = at("server.pem"), .private_key = at("server.key")}};
}

}  // namespace brask::testing
