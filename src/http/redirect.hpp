#pragma once
// Reading where a redirect leads, for a client that keeps a request on https.
#include <optional>
#include <string>
#include <string_view>

namespace brask::http {

// The scheme of an absolute address, lower-cased; empty when none can be read.
std::string scheme_of(std::string_view url);

// The absolute address that a redirect's Location names, read against the address
// that answered with it ("/b", "//host/b" and "https://host/b" all work); nothing
// when it names none.
std::optional<std::string> redirect_target(std::string_view from, std::string_view location);

}  // namespace brask::http
