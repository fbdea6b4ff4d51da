#pragma once
// A failed request: what went wrong, in the client's words, with its causes from
// the outer layer inward. Callers join them as they need:
//
//   "error sending request for url (http://host/files.json)"
//     → "Failed to connect to host port 80 after 3 ms: Couldn't connect to server"
//     → "Connection refused (os error 111)"
#include <cstdint>
#include <string>
#include <vector>

namespace brask::http {

enum class ErrorKind {
    invalid_url,  // the address cannot be used (malformed, unsupported scheme)
    resolve,      // the host name could not be resolved
    connect,      // no connection (refused, unreachable)
    tls,          // handshake or certificate verification failed
    timeout,      // connect, read (no data for too long) or total time-out
    transfer,     // connection lost, cut short or malformed answer
    aborted,      // a handler of the caller stopped the transfer, or failed (threw)
    too_large,    // the body passed the bound the caller set (HttpClient::get_all)
    refused_redirect,  // a redirect away from https that the client may not follow
    other,
};

struct Error {
    ErrorKind kind = ErrorKind::other;
    // True when the status and headers had arrived: the body broke off.
    bool after_head = false;
    // One line: "error sending request for url (...)" when no answer arrived,
    // "error reading response body: <reason>" when the body broke off.
    std::string text;
    // The causes, outermost first.
    std::vector<std::string> causes;
};

// A body that passed the bound of `limit` bytes its caller set: "error reading
// response body: larger than the limit of <limit> bytes".
inline Error body_too_large(std::uint64_t limit) {
    return Error{.kind = ErrorKind::too_large,
                 .after_head = true,
                 .text = "error reading response body: larger than the limit of " + std::to_string(limit) + " bytes"};
}

}  // namespace brask::http
