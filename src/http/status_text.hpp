#pragma once
// Status codes as people read them: "404 Not Found".
#include <string>
#include <string_view>

namespace brask::http {

// The standard reason phrase of a status code; empty for a code without one.
std::string_view reason_phrase(int code);

// The code, a blank and its reason phrase; "<unknown status code>" takes the place
// of the phrase for a code without one ("599 <unknown status code>").
std::string status_text(int code);

}  // namespace brask::http
