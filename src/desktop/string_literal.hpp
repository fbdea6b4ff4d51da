#pragma once
// The text of a JSON string literal, as the page's script engine writes a string
// it holds: the engine's strings are UTF-16 units, which may hold a surrogate with
// no partner, and such a unit is the one thing it writes as an escape where UTF-8
// has no way to carry it.
#include "common/result.hpp"

#include <string>
#include <string_view>

namespace brask::desktop {

// The string `literal` ("…", strictly as JSON writes it) stands for, in UTF-8. A
// lone surrogate stays written as its escape \uXXXX, so that a JSON reader of the
// text finds it as the page wrote it in raw: within a JSON string an escaped lone
// surrogate (no valid text), anywhere else no JSON at all. A backslash right
// before one is refused, since there the escape would change what the backslash
// means and could make a raw text that is no JSON read as JSON.
Result<std::string> read_string_literal(std::string_view literal);

}  // namespace brask::desktop
