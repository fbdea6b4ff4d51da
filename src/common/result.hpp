#pragma once
// Errors travel as values: a result is either the value or the exact error text.
#include <expected>
#include <string>
#include <utility>

namespace brask {

template <class T>
using Result = std::expected<T, std::string>;

// A result that carries no value on success.
using Status = std::expected<void, std::string>;

// `return fail("text");` from any function returning Result<T> or Status.
inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace brask
