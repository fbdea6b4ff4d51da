#pragma once
// An HTTPS server for tests: TLS on 127.0.0.1, a free port, a thread of its own,
// one request per connection. What it answers is set per path.
//
//   TlsServer server(dir / "server.pem", dir / "server.key");
//   server.serve("/update.json", feed);
//   get(server.url("/update.json"));   // "https://127.0.0.1:<port>/update.json"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brask::testing {

class TlsServer {
public:
    TlsServer(const std::filesystem::path& certificate_chain, const std::filesystem::path& private_key);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string url(std::string_view path) const;
    // Status 200 with `body` for GET `path`; any other path answers 404.
    void serve(std::string path, std::string body);
    // The paths asked for so far, in order.
    std::vector<std::string> requested() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A throwaway certificate authority and a certificate for 127.0.0.1 signed by it,
// made with the `openssl` command in `dir`: ca.pem, server.pem, server.key.
void make_test_certificates(const std::filesystem::path& dir);

}  // namespace brask::testing
