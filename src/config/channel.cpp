/*
 * Reads the compiled-in channels text once, on first use, and stops the program when that text is
 * malformed.
 */
#include "config/channel.hpp"

#include "json/read.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace brask::config {

// All three keys are required; a missing one makes the whole read fail.
Status read_value(const json::Node& node, ChannelEntry& out) {
    return json::read_record(node, "struct ChannelEntry",
                             {json::required("channel", out.channel), json::required("product_name", out.product_name),
                              json::required("patch_base_url", out.patch_base_url)});
}

Result<ChannelEntry> parse_channel_entry(std::string_view text) {
    return json::read<ChannelEntry>(text);
}

ChannelEntry channel_or_exit(std::string_view text) {
    auto entry = parse_channel_entry(text);
    if (!entry) {
        std::fprintf(stderr, "channels.json is malformed at compile time: %s\n", entry.error().c_str());
        std::fflush(stderr);
        // The error text is flushed before the exit, and the status is always 101.
        std::exit(101);
    }
    return std::move(*entry);
}

const ChannelEntry& channel() {
    static std::once_flag once;
    static ChannelEntry entry;
    // call_once makes concurrent first callers wait for a single parse; later calls return the
    // same entry without reading again.
    std::call_once(once, [] { entry = channel_or_exit(embedded::kChannelsJsonText); });
    return entry;
}

}  // namespace brask::config
