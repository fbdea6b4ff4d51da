#pragma once
// A parsed JSON document as a tree whose every value remembers where it stands
// in the text, so that typed reading can point its errors at the right place.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brask::json {

// Where a token ends: `line` counts from 1; `column` is the number of bytes of
// that line up to and including the token's last byte (0 before the first one).
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 0;
};

// "{problem} at line {} column {}": the one form of every reader error text.
std::string error_at(std::string_view problem, Position where);

struct Node;
struct Member;
using Array = std::vector<Node>;
using Object = std::vector<Member>;  // in document order; a repeated key is kept twice

struct Node {
    // Integers without a sign are unsigned; negative ones signed; a number with a
    // fraction or an exponent, one beyond 64 bits, and -0 are floating point.
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> value;
    Position at;   // the token, or the opening bracket of an array or object
    Position end;  // the closing bracket of an array or object (else equal to `at`)
    // A string that is no valid text (bad UTF-8 or an unpaired surrogate escape), a
    // number beyond the range of a double (held as 0.0), or an array or object read
    // over for its depth (held as null, see TooDeep): the error a reader of it
    // answers. A value that is skipped may hold such values.
    std::string fault;
};

struct Member {
    std::string key;  // escapes decoded
    Position at;      // the key's closing quote
    Node value;
    std::string key_fault;  // as Node::fault, for the key
};

}  // namespace brask::json
