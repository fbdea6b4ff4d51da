#include "patcher/http_client.hpp"

#include <chrono>

namespace brask::patcher {

Result<http::HttpClient> build_http_client() {
    using namespace std::chrono_literals;
    auto client = http::HttpClient::create({.connect_timeout = 15s, .read_timeout = 300s});
    if (!client) return fail("Failed to create HTTP client: " + client.error());
    return client;
}

}  // namespace brask::patcher
