/*
 * Reads a page interface call message into a PageMessage. The text is parsed once with bounded
 * depth, and the four known keys are picked from the root object. Page and id must both be valid
 * for a message to be returned; name and args fail softly inside it.
 */
#include "desktop/page_message.hpp"

#include "json/parse.hpp"
#include "json/read.hpp"

#include <algorithm>
#include <limits>

namespace brask::desktop {
namespace {

// The page interface names its document with 32 hexadecimal digits.
bool valid_page_name(const std::string& page) {
    // Accepts only lowercase hex of 1 to 64 characters, so "0A" is refused because of the capital.
    return !page.empty() && page.size() <= 64 &&
           std::ranges::all_of(page, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::int64_t> read_id(const json::Node& node) {
    // A negative id is accepted as it stands.
    if (const auto* id = std::get_if<std::int64_t>(&node.value)) return *id;
    const auto* id = std::get_if<std::uint64_t>(&node.value);
    // Unsigned ids above the int64 maximum, such as 2^63, are refused, and so is a value of any
    // other kind.
    if (!id || *id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*id);
}

Result<nlohmann::json> read_args(const json::Node* node) {
    nlohmann::json args = nlohmann::json::object();
    // A call without args gets an empty object.
    if (!node) return args;
    if (auto read = json::read_value(*node, args); !read) return fail("The arguments cannot be read: " + read.error());
    // Args that read but are not an object, such as [1,2], also become an empty object.
    if (!args.is_object()) args = nlohmann::json::object();
    return args;
}

}  // namespace

std::optional<PageMessage> read_page_message(std::string_view text) {
    // A value nested too deep becomes a fault of the arguments, not of the message.
    auto root = json::parse(text, json::TooDeep::IsAFault);
    const auto* members = root ? std::get_if<json::Object>(&root->value) : nullptr;
    if (!members) return std::nullopt;
    const json::Node* page = nullptr;
    const json::Node* id = nullptr;
    const json::Node* name = nullptr;
    const json::Node* args = nullptr;
    for (const json::Member& member : *members) {  // of a repeated key, the last
        if (member.key == "page") page = &member.value;
        else if (member.key == "id") id = &member.value;
        else if (member.key == "name") name = &member.value;
        else if (member.key == "args") args = &member.value;
    }
    PageMessage message;
    auto number = id ? read_id(*id) : std::nullopt;
    // A missing or unreadable page or id drops the whole message.
    if (!page || !json::read_value(*page, message.page) || !valid_page_name(message.page) || !number)
        return std::nullopt;
    message.id = *number;
    // A missing name, or one that is not readable text, leaves name unset; the message is still
    // returned.
    if (std::string text_name; name && json::read_value(*name, text_name)) message.name = std::move(text_name);
    message.args = read_args(args);
    return message;
}

}  // namespace brask::desktop
