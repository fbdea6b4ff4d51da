#pragma once
// Documents of a given size made of one item repeated, for tests of what a reader
// holds while it reads.
//
//   filled("[", "0", "]", 1 << 20)  // "[0,0,…,0]" and spaces, 1 MiB in all
#include <cstddef>
#include <string>
#include <string_view>

namespace brask::testing {

// `item` repeated between `open` and `close`, comma-separated, as often as `size`
// bytes allow, and spaces after them to `size` bytes.
inline std::string filled(std::string_view open, std::string_view item, std::string_view close, std::size_t size) {
    std::string text(open);
    while (text.size() + 1 + item.size() + close.size() <= size) {
        if (text.size() > open.size()) text += ',';
        text += item;
    }
    text += close;
    return text + std::string(size - text.size(), ' ');
}

}  // namespace brask::testing
