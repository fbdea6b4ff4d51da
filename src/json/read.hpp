#pragma once
// Typed reading of parsed JSON: the records of the program are built from a few
// value readers and one record reader that takes a list of fields.
//
//   Status read_value(const json::Node& node, PatchFile& out) {
//       return json::read_record(node, "struct PatchFile",
//                                {json::required("fileName", out.file_name),
//                                 json::required("size", out.size),
//                                 json::required("hash", out.hash)});
//   }
//   auto manifest = json::read_list<PatchFile>(body);
//
// A record type joins in by a `read_value(const json::Node&, T&)` in its own
// namespace. Every error text reads "{problem} at line {} column {}".
#include "common/result.hpp"
#include "json/node.hpp"
#include "json/parse.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::json {

// How error texts name a value found: "map", "sequence", "string \"x\"",
// "integer `5`", "floating point `1.0`", "boolean `true`", "null".
std::string describe(const Node& node);

// "invalid type: {found}, expected {expected}" at the node.
std::string invalid_type(const Node& node, std::string_view expected);

Status read_value(const Node& node, std::string& out);    // a string that is valid text
Status read_value(const Node& node, bool& out);           // true or false
Status read_value(const Node& node, std::uint64_t& out);  // 0 to 2^64 - 1, digits only
// Any value whose strings are all valid text and that holds no value read over
// for its depth (either answers its fault). Objects come out with their keys
// sorted; of a repeated key the last value wins.
Status read_value(const Node& node, nlohmann::json& out);

template <class T>
Status read_value(const Node& node, std::optional<T>& out);  // null gives nothing
template <class T>
Status read_value(const Node& node, std::vector<T>& out);    // an array
template <class T>
Status read_value(const Node& node, std::map<std::string, T>& out);  // an object; last repeat wins

// One field of a record: its key and where its value goes. A `required` field must
// be present; a `field` keeps the value it had when missing.
struct Field {
    std::string_view key;
    bool required;
    void* out;
    Status (*read)(const Node&, void*);
};

template <class T>
Field field(std::string_view key, T& out) {
    return {key, false, &out, [](const Node& node, void* target) { return read_value(node, *static_cast<T*>(target)); }};
}

template <class T>
Field required(std::string_view key, T& out) {
    Field f = field(key, out);
    f.required = true;
    return f;
}

// Reads a record given as an object (keys matched byte for byte, in any order; each
// known key at most once, "duplicate field `{}`"; other keys skipped, and with them
// any broken text inside their values; a missing
// required key gives "missing field `{}`") or as an array of its field values in
// order (a shorter array leaves the rest as they are unless one of them is
// required; a longer one gives "trailing characters"). `name` names the record in
// type errors, e.g. "struct PatchFile".
Status read_record(const Node& node, std::string_view name, std::initializer_list<Field> fields);

// Parses `text` strictly and reads it as a T.
template <class T>
Result<T> read(std::string_view text) {
    auto root = parse(text);
    if (!root) return fail(std::move(root.error()));
    T value{};
    if (auto status = read_value(*root, value); !status) return fail(std::move(status.error()));
    return value;
}

// A long list read item by item holds one item's tree and the values read: up to
// this many times the size of its text, which leaves room for entries in their
// shortest real form (a short name, a full hash) when their list grows.
inline constexpr std::size_t kListBytesPerTextByte = 4;

// The same as read<std::vector<T>>, errors included, for long lists: each item
// is read as soon as it is parsed and its tree let go, so memory follows the
// values read rather than the document's tree. The list of values counts against
// the same budget as the trees (the texts inside the values do not).
template <class T>
Result<std::vector<T>> read_list(std::string_view text) {
    std::vector<T> out;
    MemoryBudget budget(memory_limit(text, kListBytesPerTextByte));
    // The first item that did not read; a syntax error anywhere still comes first.
    Status first_error;
    auto root = parse_items(text, budget, [&](Node&& item) {
        if (!first_error) return true;
        if (!budget.take_growth(out)) return false;
        if (auto status = read_value(item, out.emplace_back()); !status) first_error = std::move(status);
        return true;
    });
    if (!root) return fail(std::move(root.error()));
    if (!std::holds_alternative<Array>(root->value)) {
        if (auto status = read_value(*root, out); !status) return fail(std::move(status.error()));
    }
    if (!first_error) return fail(std::move(first_error.error()));
    return out;
}

template <class T>
Status read_value(const Node& node, std::optional<T>& out) {
    if (std::holds_alternative<std::nullptr_t>(node.value)) {
        out.reset();
        return {};
    }
    T value{};
    if (auto status = read_value(node, value); !status) return status;
    out = std::move(value);
    return {};
}

template <class T>
Status read_value(const Node& node, std::vector<T>& out) {
    const auto* items = std::get_if<Array>(&node.value);
    if (!items) return fail(invalid_type(node, "a sequence"));
    out.clear();
    out.reserve(items->size());
    for (const Node& item : *items) {
        if (auto status = read_value(item, out.emplace_back()); !status) return status;
    }
    return {};
}

template <class T>
Status read_value(const Node& node, std::map<std::string, T>& out) {
    const auto* members = std::get_if<Object>(&node.value);
    if (!members) return fail(invalid_type(node, "a map"));
    out.clear();
    for (const Member& member : *members) {
        if (!member.key_fault.empty()) return fail(member.key_fault);
        T value{};
        if (auto status = read_value(member.value, value); !status) return status;
        out.insert_or_assign(member.key, std::move(value));
    }
    return {};
}

}  // namespace brask::json
