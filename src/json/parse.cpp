#include "json/parse.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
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
// nesting limit.
class TreeBuilder {
public:
    TreeBuilder(std::string_view text, const Cursor& cursor) : text_(text), cursor_(cursor) {}

    bool null() { return add(nullptr, cursor_.last); }
    bool boolean(bool value) { return add(value, cursor_.last); }
    bool number_unsigned(std::uint64_t value) { return add(value, number_end()); }
    // Only a text with a minus sign arrives here; "-0" is the float -0.0.
    bool number_integer(std::int64_t value) {
        return value == 0 ? add(-0.0, number_end()) : add(value, number_end());
    }
    bool number_float(double value, const std::string&) { return add(value, number_end()); }
    bool string(std::string& value) { return add(std::move(value), cursor_.last); }
    bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(Object{}); }
    bool key(std::string& key) {
        key_ = std::move(key);
        key_at_ = cursor_.last;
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
    // A number is known only once the lexer has read the byte after it; that byte
    // (if there was one) is not part of the token.
    Position number_end() const {
        const char last = cursor_.consumed > 0 ? text_[cursor_.consumed - 1] : '\0';
        const bool read_past = cursor_.consumed < text_.size() || last < '0' || last > '9';
        return read_past ? cursor_.before : cursor_.last;
    }

    template <class V>
    bool add(V&& value, Position at) {
        place(Node{std::forward<V>(value), at, at});
        return true;
    }

    Node* place(Node node) {
        if (open_.empty()) {
            root_ = std::move(node);
            return &*root_;
        }
        Node& parent = *open_.back();
        if (auto* items = std::get_if<Array>(&parent.value)) return &items->emplace_back(std::move(node));
        auto& members = std::get<Object>(parent.value);
        return &members.emplace_back(Member{std::move(key_), key_at_, std::move(node)}).value;
    }

    template <class Container>
    bool open(Container container) {
        if (open_.size() >= kMaxDepth) {
            error_ = error_at("recursion limit exceeded", cursor_.last);
            return false;
        }
        open_.push_back(place(Node{std::move(container), cursor_.last, cursor_.last}));
        return true;
    }

    bool close() {
        open_.back()->end = cursor_.last;
        open_.pop_back();
        return true;
    }

    std::string_view text_;
    const Cursor& cursor_;
    std::vector<Node*> open_;  // the arrays and objects not closed yet, outermost first
    std::optional<Node> root_;
    std::string key_;
    Position key_at_;
    std::string error_;
};

}  // namespace

Result<Node> parse(std::string_view text) {
    // nlohmann passes over a byte-order mark by itself; here it is no whitespace.
    if (text.starts_with("\xEF\xBB\xBF")) return fail(error_at("expected value", Position{1, 1}));
    Cursor cursor;
    TreeBuilder builder(text, cursor);
    const char* begin = text.data();
    bool accepted = nlohmann::json::sax_parse(TrackingIterator(begin, &cursor), TrackingIterator(begin + text.size(), &cursor),
                                              &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                              /*ignore_comments=*/false);
    return builder.finish(accepted);
}

}  // namespace brask::json
