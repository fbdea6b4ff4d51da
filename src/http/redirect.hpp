#pragma once
// Reading where a redirect leads. The client follows redirects itself, so the
// address it checks is the address it asks next.
#include <expected>
#include <string>
#include <string_view>

namespace brask::http {

// The scheme of an absolute address, lower-cased; empty when none can be read.
std::string scheme_of(std::string_view url);

// The absolute address that a redirect's Location names, read against the address
// that answered with it ("/b", "//host/b" and "https://host/b" all work), as libcurl
// reads it when it follows one itself: a space or another byte that an address may
// not hold raw is sent percent-encoded. Fails with the reason when it names none.
std::expected<std::string, std::string> redirect_target(std::string_view from, std::string_view location);

}  // namespace brask::http
