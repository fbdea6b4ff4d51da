#pragma once
// The update feed: the JSON document the feed address answers, and the choice of
// the entry for this platform.
#include "common/result.hpp"
#include "config/app_config.hpp"
#include "json/node.hpp"
#include "self_update/platform.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::self_update {

// An installer for one platform: where to get it and its minisign signature
// (the base64 text of a signature file).
struct PlatformEntry {
    std::string url;
    std::string signature;
    bool operator==(const PlatformEntry&) const = default;
};

struct UpdateFeed {
    config::SemanticVersion version;  // from `version` or `name`, leading "v" dropped
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339
    // Either the installers by platform key, or one installer for a feed that
    // serves a single platform.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

// Reads a parsed feed; every error text is the reader's.
Result<UpdateFeed> read_update_feed(const json::Node& document);

// The platform keys tried in order: target-arch-kind, then target-arch.
std::vector<std::string> platform_keys(const PlatformValues& platform = kThisPlatform);

// The installer this platform takes: the first of `keys` in `platforms`, or the
// feed's own url and signature when it has no `platforms`. `on_try` hears each key
// as it is tried.
Result<PlatformEntry> choose_platform_entry(const UpdateFeed& feed, const std::vector<std::string>& keys,
                                            const std::function<void(std::string_view key)>& on_try = {});

// True for an RFC 3339 date and time, e.g. "2026-12-17T04:36:02.5+01:00".
bool is_rfc3339(std::string_view text);

}  // namespace brask::self_update
