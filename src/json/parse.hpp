#pragma once
// The strict JSON syntax shared by every record the program reads.
#include "common/result.hpp"
#include "json/node.hpp"

#include <cstddef>
#include <string_view>

namespace brask::json {

// Arrays and objects nest at most this deep; the document's own array or object is
// the first level.
inline constexpr std::size_t kMaxDepth = 127;

// Reads one JSON document: whitespace is space, tab, CR and LF only (a byte-order
// mark is rejected), strings must be valid UTF-8 with valid escapes, and nothing but
// whitespace may follow the value. Errors read "{problem} at line {} column {}".
Result<Node> parse(std::string_view text);

}  // namespace brask::json
