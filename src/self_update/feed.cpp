/*
 * Turns a parsed JSON feed into an UpdateFeed and picks the installer entry for this platform.
 * Small wrapper types give the version, url and pub_date fields their own read_value overloads, so
 * json::read_record validates each text as it reads it and reports errors at the node's position.
 * Before reading, a `name` key is renamed to `version`. After reading, a feed without `platforms`
 * must carry its own `url` and `signature`, which choose_platform_entry then relies on.
 */
#include "self_update/feed.hpp"

#include "json/read.hpp"
#include "self_update/url.hpp"
#include "self_update/version.hpp"

#include <fmt/format.h>

#include <functional>

namespace brask::self_update {
namespace {

// The feed's text fields that must hold more than any text.
struct VersionField {
    config::SemanticVersion value;
};
// Holds the address text as written; the parse in its read_value only validates it.
struct UrlField {
    std::string text;
};
struct DateField {
    std::string text;
};

Status read_value(const json::Node& node, VersionField& out) {
    std::string text;
    if (auto read = json::read_value(node, text); !read) return read;
    auto version = parse_feed_version(text);
    if (!version) return fail(json::error_at(version.error(), node.at));
    out.value = std::move(*version);
    return {};
}

Status read_value(const json::Node& node, UrlField& out) {
    if (auto read = json::read_value(node, out.text); !read) return read;
    if (auto url = parse_url(out.text); !url) return fail(json::error_at(url.error(), node.at));
    return {};
}

Status read_value(const json::Node& node, DateField& out) {
    if (auto read = json::read_value(node, out.text); !read) return read;
    if (!is_rfc3339(out.text))
        return fail(fmt::format("invalid value for `pub_date`: \"{}\" is not an RFC 3339 date and time", out.text));
    return {};
}

// `name` is another key for `version`: an object that uses it is read as if it
// said `version`; one that has both has the field twice.
Result<json::Node> with_version_key(const json::Node& document) {
    const auto* members = std::get_if<json::Object>(&document.value);
    if (!members) return document;
    // The document is copied so the caller's node keeps its keys; only the copy is renamed.
    json::Node renamed = document;
    bool seen = false;
    for (json::Member& member : std::get<json::Object>(renamed.value)) {
        if (member.key != "version" && member.key != "name") continue;
        // A second `version` or `name` member fails at its own position, e.g. an object holding
        // both `name` and `version`.
        if (seen) return fail(json::error_at("duplicate field `version`", member.at));
        seen = true;
        member.key = "version";
    }
    return renamed;
}

// Reads exactly `count` decimal digits at `at` into `value`, failing when the text is too short or
// any byte is not a digit; `value` may hold a partial number after a failure.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Status read_value(const json::Node& node, PlatformEntry& out) {
    UrlField url;
    auto read = json::read_record(node, "struct PlatformEntry",
                                  {json::required("url", url), json::required("signature", out.signature)});
    // The url sits in a wrapper during the read so it is parsed as an address; its text is then
    // moved into the entry.
    out.url = std::move(url.text);
    return read;
}

Result<UpdateFeed> read_update_feed(const json::Node& document) {
    auto node = with_version_key(document);
    if (!node) return fail(node.error());
    UpdateFeed feed;
    VersionField version;
    std::optional<DateField> pub_date;
    std::optional<UrlField> url;
    auto read = json::read_record(*node, "struct UpdateFeed",
                                  {json::required("version", version), json::field("notes", feed.notes),
                                   json::field("pub_date", pub_date), json::field("platforms", feed.platforms),
                                   json::field("url", url), json::field("signature", feed.signature)});
    if (!read) return fail(read.error());
    feed.version = std::move(version.value);
    if (pub_date) feed.pub_date = std::move(pub_date->text);
    if (url) feed.url = std::move(url->text);
    // Entries in `platforms` carry their own url and signature, so the top-level pair is required
    // only when `platforms` is absent; choose_platform_entry dereferences them in that case.
    if (!feed.platforms) {
        if (!feed.url) return fail("the `url` field was not set on the updater response");
        if (!feed.signature) return fail("the `signature` field was not set on the updater response");
    }
    return feed;
}

std::vector<std::string> platform_keys(const PlatformValues& platform) {
    // Most specific first: target "linux", arch "x86_64" and kind "appimage" give
    // "linux-x86_64-appimage", then "linux-x86_64".
    return {fmt::format("{}-{}-{}", platform.target, platform.arch, platform.installer_kind),
            fmt::format("{}-{}", platform.target, platform.arch)};
}

Result<PlatformEntry> choose_platform_entry(const UpdateFeed& feed, const std::vector<std::string>& keys,
                                            const std::function<void(std::string_view key)>& on_try) {
    // Relies on read_update_feed having required url and signature for a feed without platforms.
    if (!feed.platforms) return PlatformEntry{*feed.url, *feed.signature};
    for (const std::string& key : keys) {
        if (on_try) on_try(key);
        if (auto entry = feed.platforms->find(key); entry != feed.platforms->end()) return entry->second;
    }
    std::string tried = "[";
    // The separator is added only once the text holds more than the opening bracket: keys {"a",
    // "b"} give ["a", "b"], and no keys give [].
    for (const std::string& key : keys) tried += (tried.size() > 1 ? ", \"" : "\"") + key + "\"";
    tried += "]";
    return fail(fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object", tried));
}

bool is_rfc3339(std::string_view text) {
    // date "T" time, with fractional seconds and an offset "Z" or "+hh:mm".
    int year, month, day, hour, minute, second;
    // The length check follows the year digits, whose own bound check guards the first reads; 20
    // characters is the shortest valid form, "2026-12-17T04:36:02Z", so every index up to 19 can
    // then be read.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return false;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
    if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;  // 60: a leap second
    std::size_t at = 19;
    // Any number of fraction digits is taken, but at least one must follow the dot.
    if (text[at] == '.') {
        std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == start) return false;
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) return at + 1 == text.size();
    int offset_hour, offset_minute;
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    // The offset is exactly sign, two digits, colon, two digits, e.g. "+01:00", and must end the
    // text; "+0100" fails on the colon.
    if (!digits(text, at + 1, 2, offset_hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offset_minute))
        return false;
    return at + 6 == text.size() && offset_hour <= 23 && offset_minute <= 59;
}

}  // namespace brask::self_update
