#pragma once
// An address on this machine where nothing listens: connecting is refused.
#include <string>
#include <string_view>

namespace brask::testing {

// "http://127.0.0.1:<port><path>" for a port that was free a moment ago.
std::string closed_port_url(std::string_view path);

}  // namespace brask::testing
