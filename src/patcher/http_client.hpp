#pragma once
// The HTTP client of one patch run or pre-flight count: 15 s to connect, 300 s
// without data before a read gives up, no limit on a whole request. Copies share
// its connections, DNS cache and TLS sessions, so one client serves a whole run.
#include "common/result.hpp"
#include "http/client.hpp"

namespace brask::patcher {

// Error: "Failed to create HTTP client: {}".
Result<http::HttpClient> build_http_client();

}  // namespace brask::patcher
