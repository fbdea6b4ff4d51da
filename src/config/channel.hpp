#pragma once
// The channel settings compiled into the program: release channel, product name
// and the patch server's base address.
#include "common/result.hpp"
#include "json/node.hpp"

#include <string>
#include <string_view>

namespace brask::embedded {
// The bytes of channels.json, compiled into each executable (cmake/EmbedChannels.cmake).
extern const std::string_view kChannelsJsonText;
}  // namespace brask::embedded

namespace brask::config {

struct ChannelEntry {
    std::string channel;
    std::string product_name;
    std::string patch_base_url;

    bool operator==(const ChannelEntry&) const = default;
};

// Reads a channel text: an object with the three keys (others skipped) or an array
// of the three texts in field order.
Result<ChannelEntry> parse_channel_entry(std::string_view text);

Status read_value(const json::Node& node, ChannelEntry& out);

// The compiled-in channel settings (CHANNEL), read at the first call from any
// thread. A malformed text stops the program with exit status 101.
const ChannelEntry& channel();

// Reads `text` like channel(): a malformed one prints "channels.json is malformed at
// compile time: <error>" to standard error and exits with status 101.
ChannelEntry channel_or_exit(std::string_view text);

}  // namespace brask::config
