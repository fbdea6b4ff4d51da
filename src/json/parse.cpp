#include "json/parse.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace brask::json {
namespace {

// Follows nlohmann's lexer through the text byte by byte, so that every event
// knows where it stands.
struct Cursor {
    std::size_t consumed = 0;
    Position last;    // the last byte read
    Position before;  // the byte read before it

    void step(char byte) {
        before = last;
        ++consumed;
        if (byte == '\n') {
            ++last.line;
            last.column = 0;
        } else {
            ++last.column;
        }
    }
};

class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, Cursor* cursor) : at_(at), cursor_(cursor) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        cursor_->step(*at_);
        ++at_;
        return *this;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    Cursor* cursor_;
};

// The position of the byte just before `offset`.
Position position_before(std::string_view text, std::size_t offset) {
    std::string_view read = text.substr(0, std::min(offset, text.size()));
    Position at;
    std::size_t line_start = read.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    at.line += static_cast<std::uint32_t>(std::count(read.begin(), read.begin() + line_start, '\n'));
    at.column = static_cast<std::uint32_t>(read.size() - line_start);
    return at;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The length of the valid UTF-8 sequence that `rest` begins with, 0 when there is none.
std::size_t utf8_sequence(std::string_view rest) {
    auto in = [&](std::size_t i, unsigned low, unsigned high) {
        if (i >= rest.size()) return false;
        const auto byte = static_cast<unsigned char>(rest[i]);
        return byte >= low && byte <= high;
    };
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (!in(1, low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!in(i, 0x80, 0xBF)) return 0;
    }
    return length;
}

// The four hex digits at `at`, if there are four.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (char digit : text.substr(at, 4)) {
        const unsigned lower = static_cast<unsigned char>(digit) | 0x20u;
        if (digit >= '0' && digit <= '9') value = value * 16 + static_cast<unsigned>(digit - '0');
        else if (lower >= 'a' && lower <= 'f') value = value * 16 + (lower - 'a' + 10);
        else return std::nullopt;
    }
    return value;
}

// Whether `token` is a number as JSON writes them.
bool is_json_number(std::string_view token) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
        return at - start;
    };
    if (at < token.size() && token[at] == '-') ++at;
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && token[at - whole] == '0')) return false;
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) return false;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == token.size();
}

bool overflows_double(std::string_view token) {
    // Without an exponent, no number of fewer than 309 digits reaches the largest
    // double: the sizes and hashes of a manifest never need the conversion.
    constexpr std::size_t kDigitsOfLargestDouble = 309;
    if (token.find_first_of("eE") == std::string_view::npos && token.size() < kDigitsOfLargestDouble) return false;
    const std::string text(token);
    return std::isinf(std::strtod(text.c_str(), nullptr));
}

// Values that the lexer would refuse although the document is well formed, found
// before it sees the document: strings that are no valid text, and numbers beyond
// the range of a double. A skipped value may hold them; only a reader of one fails.
// Their bytes are masked, keeping every other byte where it was: a string's faulty
// bytes with '?' (an escape's digits with "003F"), a number with "0e0…0" of the same
// length. Each fault is kept by the offset where the value's event arrives.
// Everything else, control characters and bad escapes among them, is left to the lexer.
// The faults and the masked copy count against the budget.
struct ValueFaults {
    std::map<std::size_t, std::string> strings;  // by the offset past the closing quote
    std::map<std::size_t, std::string> numbers;  // by the offset past the token
    std::string masked;  // the text with the masks; empty when there was nothing to mask
};

// A fault's map node: the entry, and its links to parent and children.
constexpr std::size_t kFaultEntryCost =
    MemoryBudget::allocation(sizeof(std::map<std::size_t, std::string>::value_type) + 32);

// The copy of `text` that takes the masks, made and counted once.
bool copy_for_masks(std::string_view text, std::string& masked, MemoryBudget& budget) {
    if (!masked.empty()) return true;
    if (!budget.take(MemoryBudget::allocation(text.size() + 1))) return false;
    masked = text;
    return true;
}

Result<ValueFaults> find_value_faults(std::string_view text, MemoryBudget& budget) {
    ValueFaults found;
    auto mask = [&](std::size_t at, std::string_view with) {
        if (!copy_for_masks(text, found.masked, budget)) return false;
        std::ranges::copy(with, found.masked.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    };
    auto keep = [&](std::map<std::size_t, std::string>& faults, std::size_t at, std::string fault) {
        if (!budget.take(kFaultEntryCost + MemoryBudget::heap_cost(fault))) return false;
        faults.emplace(at, std::move(fault));
        return true;
    };
    // Faults come in text order, so the lines before them are counted only once.
    std::uint32_t line = 1;
    std::size_t line_start = 0;
    std::size_t counted = 0;
    auto position_of = [&](std::size_t byte) {
        for (; counted < byte; ++counted) {
            if (text[counted] == '\n') {
                ++line;
                line_start = counted + 1;
            }
        }
        return Position{line, static_cast<std::uint32_t>(byte + 1 - line_start)};
    };
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '-' || (text[at] >= '0' && text[at] <= '9')) {
            const std::size_t start = at;
            while (at < text.size() && std::string_view("0123456789+-.eE").find(text[at]) != std::string_view::npos) ++at;
            const std::string_view token = text.substr(start, at - start);
            if (overflows_double(token) && is_json_number(token)) {
                const Position end = position_of(at - 1);
                if (!keep(found.numbers, at, error_at("number out of range", end)) ||
                    !mask(start, "0e" + std::string(token.size() - 2, '0')))
                    return fail(budget.exceeded_at(end));
            }
            continue;
        }
        if (text[at++] != '"') continue;
        std::string fault;  // the first fault of this string
        Position fault_at;
        auto note = [&](std::string_view problem, std::size_t byte) {
            if (!fault.empty()) return;
            fault_at = position_of(byte);
            fault = error_at(problem, fault_at);
        };
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'u') {
                const auto unit = hex4(text, at + 2);
                if (!unit) {
                    at += 2;
                    continue;
                }
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    const bool escape_follows = text.size() >= at + 8 && text.substr(at + 6, 2) == "\\u";
                    const unsigned next = escape_follows ? hex4(text, at + 8).value_or(0) : 0;
                    const bool paired = next >= 0xDC00 && next <= 0xDFFF;
                    if (paired) {
                        at += 12;
                        continue;
                    }
                    note("lone leading surrogate in hex escape", at + 5);
                    if (!mask(at + 2, "003F")) return fail(budget.exceeded_at(fault_at));
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    note("lone trailing surrogate in hex escape", at + 5);
                    if (!mask(at + 2, "003F")) return fail(budget.exceeded_at(fault_at));
                }
                at += 6;
            } else if (text[at] == '\\') {
                at += 2;
            } else if (const std::size_t length = utf8_sequence(text.substr(at)); length > 0) {
                at += length;
            } else {
                note("invalid unicode code point", at);
                if (!mask(at, "?")) return fail(budget.exceeded_at(fault_at));
                ++at;
            }
        }
        if (at < text.size() && !fault.empty() && !keep(found.strings, at + 1, std::move(fault)))
            return fail(budget.exceeded_at(fault_at));
        ++at;  // past the closing quote
    }
    return found;
}

// Our words for what nlohmann's parser reports. `what` is its message,
// `token` the text of the token it stopped at, `at_end` whether it ran out of input.
std::string syntax_problem(std::string_view what, std::string_view token, bool at_end) {
    // "... - <lexer message>; last read: '<token>'[; expected X]" or
    // "... - unexpected <token kind>[; expected X]"
    const auto dash = what.find(" - ");
    std::string_view rest = dash == std::string_view::npos ? what : what.substr(dash + 3);
    std::string_view lexer_message;
    std::string_view expected;
    if (rest.starts_with("unexpected ")) {
        if (auto at = rest.find("; expected "); at != std::string_view::npos) expected = rest.substr(at + 11);
    } else {
        std::string last_read = "; last read: '" + std::string(token) + "'";
        auto at = rest.find(last_read);
        lexer_message = rest.substr(0, std::min(rest.size(), rest.find("; last read: '")));
        if (at != std::string_view::npos) {
            std::string_view tail = rest.substr(at + last_read.size());
            if (tail.starts_with("; expected ")) expected = tail.substr(11);
        }
    }

    if (expected == "end of input") return "trailing characters";
    if (at_end) {
        if (!lexer_message.empty() && token.starts_with('"')) return "EOF while parsing a string";
        if (expected == "']'") return "EOF while parsing a list";
        if (expected == "'}'" || expected == "':'" || expected == "string literal") return "EOF while parsing an object";
        return "EOF while parsing a value";
    }
    if (!lexer_message.empty()) {
        if (contains(lexer_message, "ill-formed UTF-8")) return "invalid unicode code point";
        if (contains(lexer_message, "must be followed by U+DC00")) return "lone leading surrogate in hex escape";
        if (contains(lexer_message, "must follow U+D800")) return "lone trailing surrogate in hex escape";
        if (contains(lexer_message, "after backslash") || contains(lexer_message, "4 hex digits")) return "invalid escape";
        if (contains(lexer_message, "control character")) {
            return "control character (\\u0000-\\u001F) found while parsing a string";
        }
        if (contains(lexer_message, "invalid number")) return "invalid number";
        return "expected value";
    }
    if (expected == "':'") return "expected `:`";
    if (expected == "']'") return "expected `,` or `]`";
    if (expected == "'}'") return "expected `,` or `}`";
    if (expected == "string literal") return "key must be a string";
    return "expected value";
}

// Builds the position-annotated tree from nlohmann's SAX events and enforces the
// nesting limit and the memory budget. nlohmann's parser keeps its own nesting in
// a list, not on the stack, so a value too deep is read over in constant stack space.
class TreeBuilder {
public:
    TreeBuilder(std::string_view text, const Cursor& cursor, std::map<std::size_t, std::string> string_faults,
                std::map<std::size_t, std::string> number_faults, const ItemTaker* take_item, TooDeep too_deep,
                MemoryBudget& budget)
        : text_(text),
          cursor_(cursor),
          string_faults_(std::move(string_faults)),
          number_faults_(std::move(number_faults)),
          take_item_(take_item),
          too_deep_(too_deep),
          budget_(budget) {}

    bool null() { return add(nullptr, cursor_.last); }
    bool boolean(bool value) { return add(value, cursor_.last); }
    bool number_unsigned(std::uint64_t value) { return add(value, number_end()); }
    // Only a text with a minus sign arrives here; "-0" is the float -0.0.
    bool number_integer(std::int64_t value) {
        return value == 0 ? add(-0.0, number_end()) : add(value, number_end());
    }
    bool number_float(double value, const std::string&) {
        return place(Node{value, number_end(), number_end(), number_fault()});
    }
    bool string(std::string& value) {
        return place(Node{std::move(value), cursor_.last, cursor_.last, string_fault()});
    }
    bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(Object{}); }
    bool key(std::string& key) {
        if (skipped_levels_ > 0) return true;
        if (!budget_.take(MemoryBudget::heap_cost(key))) return over_budget(cursor_.last);
        key_ = std::move(key);
        key_at_ = cursor_.last;
        key_fault_ = string_fault();
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Array{}); }
    bool end_array() { return close(); }

    // `position` counts the bytes the lexer took, one more when it met the end.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        std::string problem = error.id == 406 ? "number out of range"
                                              : syntax_problem(error.what(), token, position > text_.size());
        error_ = error_at(problem, position_before(text_, position));
        return false;
    }

    Result<Node> finish(bool accepted) {
        if (!accepted || !root_) return fail(error_.empty() ? error_at("expected value", cursor_.last) : error_);
        return std::move(*root_);
    }

private:
    static std::string take(std::map<std::size_t, std::string>& faults, std::size_t at) {
        auto found = faults.find(at);
        return found == faults.end() ? std::string() : std::move(found->second);
    }
    // The fault of the string whose closing quote was just read, if it has one.
    std::string string_fault() { return take(string_faults_, cursor_.consumed); }
    // The fault of the number just read, if it has one.
    std::string number_fault() { return take(number_faults_, cursor_.consumed - (number_read_past() ? 1 : 0)); }

    // A number is known only once the lexer has read the byte after it; that byte
    // (if there was one) is not part of the token.
    bool number_read_past() const {
        const char last = cursor_.consumed > 0 ? text_[cursor_.consumed - 1] : '\0';
        return cursor_.consumed < text_.size() || last < '0' || last > '9';
    }
    Position number_end() const { return number_read_past() ? cursor_.before : cursor_.last; }

    template <class V>
    bool add(V&& value, Position at) {
        return place(Node{std::forward<V>(value), at, at});
    }

    // Stops the parse at the value `where` that would pass the budget.
    bool over_budget(Position where) {
        error_ = budget_.exceeded_at(where);
        return false;
    }

    // Hands an item of the document's array to the taker.
    bool hand_over(Node&& item) {
        const Position end = item.end;
        return (*take_item_)(std::move(item)) || over_budget(end);
    }

    // Puts `node` in its place, and there in `placed`; false when the tree would
    // pass its budget. A string's fault was counted when it was found.
    bool place(Node node, Node** placed = nullptr) {
        if (skipped_levels_ > 0) return true;
        if (open_.empty()) {
            root_ = std::move(node);
            if (placed) *placed = &*root_;
            return true;
        }
        Node& parent = *open_.back();
        const auto* text = std::get_if<std::string>(&node.value);
        const std::size_t text_cost = text ? MemoryBudget::heap_cost(*text) : 0;
        if (auto* items = std::get_if<Array>(&parent.value)) {
            const bool container = std::holds_alternative<Array>(node.value) || std::holds_alternative<Object>(node.value);
            if (!container && takes_items_here()) return hand_over(std::move(node));
            if (!budget_.take_growth(*items) || !budget_.take(text_cost)) return over_budget(node.at);
            Node& added = items->emplace_back(std::move(node));
            if (placed) *placed = &added;
            return true;
        }
        auto& members = std::get<Object>(parent.value);
        if (!budget_.take_growth(members) || !budget_.take(text_cost)) return over_budget(node.at);
        Node& added =
            members.emplace_back(Member{std::move(key_), key_at_, std::move(node), std::move(key_fault_)}).value;
        if (placed) *placed = &added;
        return true;
    }

    template <class Container>
    bool open(Container container) {
        if (skipped_levels_ > 0 || open_.size() >= kMaxDepth) {
            if (too_deep_ == TooDeep::Fails) {
                error_ = error_at("recursion limit exceeded", cursor_.last);
                return false;
            }
            if (skipped_levels_++ == 0) skipped_at_ = cursor_.last;
            return true;
        }
        Node* placed = nullptr;
        if (!place(Node{std::move(container), cursor_.last, cursor_.last}, &placed)) return false;
        if (takes_items_here()) item_held_from_ = budget_.held();
        open_.push_back(placed);
        return true;
    }

    bool close() {
        if (skipped_levels_ > 0) {
            // The value read over stands as a null that carries the fault.
            if (--skipped_levels_ > 0) return true;
            std::string fault = error_at("recursion limit exceeded", skipped_at_);
            if (!budget_.take(MemoryBudget::heap_cost(fault))) return over_budget(cursor_.last);
            return place(Node{nullptr, skipped_at_, cursor_.last, std::move(fault)});
        }
        open_.back()->end = cursor_.last;
        open_.pop_back();
        // An array or object that was an item of the document's array is complete,
        // and its tree no longer counts.
        if (takes_items_here()) {
            Array& items = std::get<Array>(open_.back()->value);
            budget_.give_back(budget_.held() - item_held_from_);
            Node item = std::move(items.back());
            items.pop_back();
            return hand_over(std::move(item));
        }
        return true;
    }

    // Whether a value placed now is an item of the document's array that goes to
    // the taker rather than into the tree.
    bool takes_items_here() const {
        return take_item_ && open_.size() == 1 && std::holds_alternative<Array>(open_.front()->value);
    }

    std::string_view text_;
    const Cursor& cursor_;
    std::map<std::size_t, std::string> string_faults_;  // by the offset past the closing quote
    std::map<std::size_t, std::string> number_faults_;  // by the offset past the token
    std::vector<Node*> open_;  // the arrays and objects not closed yet, outermost first
    std::optional<Node> root_;
    std::string key_;
    Position key_at_;
    std::string key_fault_;
    std::string error_;
    const ItemTaker* take_item_;
    TooDeep too_deep_;
    MemoryBudget& budget_;
    std::size_t item_held_from_ = 0;  // what the budget held when the open item of the document's array began
    std::size_t skipped_levels_ = 0;  // the levels open in the value being read over
    Position skipped_at_;             // where that value opens
};

// nlohmann's lexer takes a NUL byte outside a string for the end of the input, so
// a document followed by one would be read as if nothing came after it. Every NUL
// becomes another control byte, which the lexer refuses wherever it stands, as it
// would a NUL (inside a string too), keeping every byte where it was.
Status mask_nul_bytes(std::string_view text, std::string& masked, MemoryBudget& budget) {
    constexpr char kStandIn = '\x01';
    for (std::size_t at = text.find('\0'); at != std::string_view::npos; at = text.find('\0', at + 1)) {
        if (!copy_for_masks(text, masked, budget)) return fail(budget.exceeded_at(position_before(text, at + 1)));
        masked[at] = kStandIn;
    }
    return {};
}

Result<Node> parse_with(std::string_view text, const ItemTaker* take_item, TooDeep too_deep, MemoryBudget& budget) {
    // nlohmann passes over a byte-order mark by itself; here it is no whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return fail(error_at("expected value", Position{1, 1}));
    auto faults = find_value_faults(text, budget);
    if (!faults) return fail(std::move(faults.error()));
    if (auto masked = mask_nul_bytes(text, faults->masked, budget); !masked) return fail(std::move(masked.error()));
    const std::string_view lexed = faults->masked.empty() ? text : std::string_view(faults->masked);
    Cursor cursor;
    TreeBuilder builder(lexed, cursor, std::move(faults->strings), std::move(faults->numbers), take_item, too_deep,
                        budget);
    const char* begin = lexed.data();
    bool accepted = nlohmann::json::sax_parse(TrackingIterator(begin, &cursor), TrackingIterator(begin + lexed.size(), &cursor),
                                              &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                              /*ignore_comments=*/false);
    return builder.finish(accepted);
}

}  // namespace

bool MemoryBudget::take(std::size_t bytes) {
    if (bytes > limit_ - held_) return false;
    held_ += bytes;
    return true;
}

std::size_t MemoryBudget::heap_cost(const std::string& text) {
    static const std::size_t kInPlace = std::string().capacity();
    return text.capacity() > kInPlace ? allocation(text.capacity() + 1) : 0;
}

std::string MemoryBudget::exceeded_at(Position where) const {
    return error_at(fmt::format("parsed form larger than the limit of {} bytes", limit_), where);
}

std::size_t memory_limit(std::string_view text, std::size_t per_text_byte) {
    constexpr std::size_t kFloor = std::size_t{1} << 20;
    return std::max(kFloor, text.size() * per_text_byte);
}

Result<Node> parse(std::string_view text, TooDeep too_deep) {
    MemoryBudget budget(memory_limit(text, kWholeTreeBytesPerTextByte));
    return parse_with(text, nullptr, too_deep, budget);
}

Result<Node> parse_items(std::string_view text, MemoryBudget& budget, const ItemTaker& take_item) {
    return parse_with(text, &take_item, TooDeep::Fails, budget);
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence(text.substr(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace brask::json
