#pragma once
// The strict JSON syntax shared by every record the program reads.
#include "common/result.hpp"
#include "json/node.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

namespace brask::json {

// Arrays and objects nest at most this deep; the document's own array or object is
// the first level.
inline constexpr std::size_t kMaxDepth = 127;

// What an array or object nested deeper than kMaxDepth does to the parse. Either
// way it is never built, however deep it goes.
enum class TooDeep {
    Fails,    // the parse fails: "recursion limit exceeded at line {} column {}"
    IsAFault  // it is read over and stands as a null whose fault reads so (where it
              // opens), so that the values around it can still be read
};

// Reads one JSON document: whitespace is space, tab, CR and LF only (a byte-order
// mark is rejected), and nothing but whitespace may follow the value: the whole of
// `text` is read, a NUL byte being a byte like any other. A string that
// is not valid UTF-8 or holds an unpaired surrogate escape does not stop the parse:
// its node carries the fault, which the typed readers answer when they read it, so
// a skipped value may hold one. Errors read "{problem} at line {} column {}".
Result<Node> parse(std::string_view text, TooDeep too_deep = TooDeep::Fails);

// The same, for long lists: when the document is an array, each of its items goes
// to `take_item` as soon as it is complete, in order, and is not kept, so the
// answer is an empty array and no tree of the whole document is ever held. A
// document of another kind comes back whole. Items taken before a syntax error
// further on have been handed over all the same.
using ItemTaker = std::function<void(Node&&)>;
Result<Node> parse_items(std::string_view text, const ItemTaker& take_item);

// Whether `text` is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

}  // namespace brask::json
