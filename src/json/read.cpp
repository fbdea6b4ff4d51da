#include "json/read.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <type_traits>

namespace brask::json {

std::string describe(const Node& node) {
    return std::visit(
        [](const auto& value) -> std::string {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) return "null";
            else if constexpr (std::is_same_v<V, bool>) return fmt::format("boolean `{}`", value);
            else if constexpr (std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::int64_t>) {
                return fmt::format("integer `{}`", value);
            } else if constexpr (std::is_same_v<V, double>) {
                return fmt::format("floating point `{}`", nlohmann::json(value).dump());
            } else if constexpr (std::is_same_v<V, std::string>) {
                return fmt::format("string {}", nlohmann::json(value).dump());
            } else if constexpr (std::is_same_v<V, Array>) {
                return "sequence";
            } else {
                return "map";
            }
        },
        node.value);
}

std::string invalid_type(const Node& node, std::string_view expected) {
    return error_at(fmt::format("invalid type: {}, expected {}", describe(node), expected), node.at);
}

Status read_value(const Node& node, std::string& out) {
    const auto* text = std::get_if<std::string>(&node.value);
    if (!text) return fail(invalid_type(node, "a string"));
    if (!node.fault.empty()) return fail(node.fault);
    out = *text;
    return {};
}

Status read_value(const Node& node, bool& out) {
    const auto* flag = std::get_if<bool>(&node.value);
    if (!flag) return fail(invalid_type(node, "a boolean"));
    out = *flag;
    return {};
}

Status read_value(const Node& node, std::uint64_t& out) {
    if (!node.fault.empty()) return fail(node.fault);
    if (const auto* number = std::get_if<std::uint64_t>(&node.value)) {
        out = *number;
        return {};
    }
    if (const auto* negative = std::get_if<std::int64_t>(&node.value)) {
        return fail(error_at(fmt::format("invalid value: integer `{}`, expected u64", *negative), node.at));
    }
    return fail(invalid_type(node, "u64"));
}

namespace {

// The first fault in `node`: a string, key included, that is no valid text, a
// number out of range, or a value read over for its depth.
Status check_texts(const Node& node) {
    if (!node.fault.empty()) return fail(node.fault);
    if (const auto* items = std::get_if<Array>(&node.value)) {
        for (const Node& item : *items) {
            if (auto status = check_texts(item); !status) return status;
        }
    } else if (const auto* members = std::get_if<Object>(&node.value)) {
        for (const Member& member : *members) {
            if (!member.key_fault.empty()) return fail(member.key_fault);
            if (auto status = check_texts(member.value); !status) return status;
        }
    }
    return {};
}

nlohmann::json to_json(const Node& node) {
    return std::visit(
        [](const auto& value) -> nlohmann::json {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, Array>) {
                nlohmann::json items = nlohmann::json::array();
                for (const Node& item : value) items.push_back(to_json(item));
                return items;
            } else if constexpr (std::is_same_v<V, Object>) {
                nlohmann::json members = nlohmann::json::object();
                for (const Member& member : value) members[member.key] = to_json(member.value);
                return members;
            } else {
                return nlohmann::json(value);
            }
        },
        node.value);
}

}  // namespace

Status read_value(const Node& node, nlohmann::json& out) {
    if (auto status = check_texts(node); !status) return status;
    out = to_json(node);
    return {};
}

Status read_record(const Node& node, std::string_view name, std::initializer_list<Field> fields) {
    if (const auto* items = std::get_if<Array>(&node.value)) {
        auto item = items->begin();
        for (const Field& field : fields) {
            if (item != items->end()) {
                if (auto status = field.read(*item++, field.out); !status) return status;
            } else if (field.required) {
                return fail(error_at(fmt::format("invalid length {}, expected {} with {} element{}", items->size(), name,
                                                 fields.size(), fields.size() == 1 ? "" : "s"),
                                     node.end));
            }
        }
        if (item != items->end()) return fail(error_at("trailing characters", item->at));
        return {};
    }

    const auto* members = std::get_if<Object>(&node.value);
    if (!members) return fail(invalid_type(node, name));
    std::vector<bool> seen(fields.size());
    for (const Member& member : *members) {
        if (!member.key_fault.empty()) return fail(member.key_fault);
        std::size_t index = 0;
        while (index < fields.size() && fields.begin()[index].key != member.key) ++index;
        if (index == fields.size()) continue;  // not one of ours: skipped
        if (seen[index]) return fail(error_at(fmt::format("duplicate field `{}`", member.key), member.at));
        seen[index] = true;
        const Field& field = fields.begin()[index];
        if (auto status = field.read(member.value, field.out); !status) return status;
    }
    std::size_t index = 0;
    for (const Field& field : fields) {
        if (field.required && !seen[index]) return fail(error_at(fmt::format("missing field `{}`", field.key), node.end));
        ++index;
    }
    return {};
}

}  // namespace brask::json
