#include "self_update_e2e/tls_server.hpp"

#include "runtime/asio.hpp"
#include <asio/ssl.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace brask::testing {

struct TlsServer::Impl {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
    // Mutable so that the const requested() can still lock it.
    mutable std::mutex mutex;
    // A transparent comparator, so lookups can use string types other than std::string without
    // building one.
    std::map<std::string, std::string, std::less<>> bodies;
    // Every requested path in arrival order, including paths that were answered with 404.
    std::vector<std::string> requested;

    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    // Re-arms itself as soon as a connection is accepted, before that connection's handshake
    // finishes, so several clients can be served at once. After an accept error it stops listening
    // for good.
    void accept() {
        acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            // The shared_ptr is captured by every later handler, which keeps the stream alive
            // until the final shutdown handler lets it go.
            auto stream = std::make_shared<Stream>(std::move(socket), tls);
            stream->async_handshake(asio::ssl::stream_base::server, [this, stream](std::error_code ec) {
                if (!ec) read_request(stream);
            });
            accept();
        });
    }

    // Reads only up to the header terminator and never reads any request body. The buffer is
    // shared so that it outlives this call until the handler runs.
    void read_request(std::shared_ptr<Stream> stream) {
        auto buffer = std::make_shared<std::string>();
        asio::async_read_until(*stream, asio::dynamic_buffer(*buffer), "\r\n\r\n",
                               [this, stream, buffer](std::error_code ec, std::size_t) {
                                   if (!ec) answer(stream, *buffer);
                               });
    }

    void answer(std::shared_ptr<Stream> stream, const std::string& request) {
        // "GET /path HTTP/1.1"
        std::size_t start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        std::string response;
        {
            // Held only while the shared state is read and the reply is built, not during the
            // asynchronous write.
            std::lock_guard lock(mutex);
            requested.push_back(path);
            auto body = bodies.find(path);
            // A path never registered with serve gets 404 and an empty body.
            std::string status = body == bodies.end() ? "404 Not Found" : "200 OK";
            std::string content = body == bodies.end() ? "" : body->second;
            // "Connection: close" matches the single request that is read per connection, so the
            // client does not reuse it.
            response = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(content.size()) +
                       "\r\nConnection: close\r\n\r\n" + content;
        }
        // async_write needs its buffer valid until completion, so the handler owns the response
        // through this shared_ptr.
        auto out = std::make_shared<std::string>(std::move(response));
        // Write errors are ignored; the TLS shutdown is attempted either way and its outcome is
        // discarded.
        asio::async_write(*stream, asio::buffer(*out), [stream, out](std::error_code, std::size_t) {
            stream->async_shutdown([stream](std::error_code) {});
        });
    }
};

TlsServer::TlsServer(const std::filesystem::path& certificate_chain, const std::filesystem::path& private_key)
    : impl_(std::make_unique<Impl>()) {
    impl_->tls.use_certificate_chain_file(certificate_chain.string());
    impl_->tls.use_private_key_file(private_key.string(), asio::ssl::context::pem);
    // Port 0 lets the system pick a free port; url() reads it back from the acceptor.
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // The accept is queued before run() starts, so run() has work and does not return at once.
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

// stop() makes run() return so that join can finish; pending connections are dropped without their
// handlers running.
TlsServer::~TlsServer() {
    impl_->io.stop();
    impl_->thread.join();
}

std::string TlsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + std::string(path);
}

// Can be called while the server runs; a later call for the same path replaces the body.
void TlsServer::serve(std::string path, std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->bodies[std::move(path)] = std::move(body);
}

// Returns a copy, so the caller reads it outside the lock.
std::vector<std::string> TlsServer::requested() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requested;
}

void make_test_certificates(const std::filesystem::path& dir) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 sees an overlap in "literal" + std::string&& that is not there
    // d opens a single-quoted path prefix, and each file name below closes the quote, so a folder
    // with spaces reaches the shell as one word.
    const std::string d = "'" + dir.string() + "/";
#pragma GCC diagnostic pop
    write_file(dir / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // The order is needed: first the CA key and certificate, then the server key and signing
    // request, then the signing step, which uses both. The certificates are valid for two days.
    const std::string commands[] = {
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Brask Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout " + d + "ca.key' -out " + d + "ca.pem'",
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
        " -keyout " + d + "server.key' -out " + d + "server.csr'",
        "openssl x509 -req -days 2 -in " + d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d + "ca.key'"
        " -CAcreateserial -extfile " + d + "server.ext' -out " + d + "server.pem'",
    };
    for (const std::string& command : commands) {
        // Output is discarded. Any nonzero status, including a shell that cannot find openssl,
        // throws with the failing command.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("command failed: " + command);
    }
}

}  // namespace brask::testing
