#pragma once
// The strict JSON syntax shared by every record the program reads.
#include "common/result.hpp"
#include "json/node.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// What reading a document holds in memory besides its text, counted in bytes
// against a limit: its tree (nodes, members, strings and the spare room of their
// lists), the faults of its values, a masked copy of the text, and what a reader
// of a long list keeps. Once the count would pass the limit the reading stops
// with "parsed form larger than the limit of {} bytes at line {} column {}".
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}

    // Counts `bytes` more; false, counting nothing, when that would pass the limit.
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes) { held_ -= bytes; }
    std::size_t held() const { return held_; }

    // Counts what `items` takes to grow by one: when it is full, its new buffer
    // counts alongside the old one while the items move, then alone.
    template <class Item>
    bool take_growth(const std::vector<Item>& items) {
        if (items.size() < items.capacity()) return true;
        const std::size_t old_buffer = allocation(items.capacity() * sizeof(Item));
        if (!take(allocation(std::max<std::size_t>(1, 2 * items.capacity()) * sizeof(Item)))) return false;
        give_back(old_buffer);
        return true;
    }

    // A buffer of `bytes` as the allocator hands it out, with its bookkeeping.
    static constexpr std::size_t allocation(std::size_t bytes) { return bytes == 0 ? 0 : bytes + kPerAllocation; }
    // What a string holds beyond its own object: nothing when it is kept in place.
    static std::size_t heap_cost(const std::string& text);

    // The limit's error at `where`.
    std::string exceeded_at(Position where) const;

private:
    static constexpr std::size_t kPerAllocation = 16;

    std::size_t limit_;
    std::size_t held_ = 0;
};

// The limit of reading `text` when its parsed form may cost `per_text_byte` times
// its size, and never less than a megabyte, which any small document fits in.
std::size_t memory_limit(std::string_view text, std::size_t per_text_byte);

// A document read whole: its tree costs up to this many times its size.
inline constexpr std::size_t kWholeTreeBytesPerTextByte = 8;

// Reads one JSON document: whitespace is space, tab, CR and LF only (a byte-order
// mark is rejected), and nothing but whitespace may follow the value: the whole of
// `text` is read, a NUL byte being a byte like any other. A string that
// is not valid UTF-8 or holds an unpaired surrogate escape does not stop the parse:
// its node carries the fault, which the typed readers answer when they read it, so
// a skipped value may hold one. Errors read "{problem} at line {} column {}". The
// reading may hold memory_limit(text, kWholeTreeBytesPerTextByte).
Result<Node> parse(std::string_view text, TooDeep too_deep = TooDeep::Fails);

// The same, for long lists: when the document is an array, each of its items goes
// to `take_item` as soon as it is complete, in order, and is not kept, so the
// answer is an empty array and no tree of the whole document is ever held. A
// document of another kind comes back whole. Items taken before a syntax error
// further on have been handed over all the same. An item's tree counts against
// `budget` until it is handed over; the taker counts there what it keeps of it,
// and answers false when that would pass the limit, which stops the reading with
// the limit's error.
using ItemTaker = std::function<bool(Node&&)>;
Result<Node> parse_items(std::string_view text, MemoryBudget& budget, const ItemTaker& take_item);

// Whether `text` is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

}  // namespace brask::json
