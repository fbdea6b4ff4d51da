#include "self_update/check.hpp"

#include "json/parse.hpp"
#include "json/read.hpp"
#include "self_update/feed.hpp"
#include "self_update/url.hpp"
#include "self_update/version.hpp"
#include "log/log.hpp"
#include "patcher/error_chain.hpp"

#include <algorithm>

namespace brask::self_update {
namespace {

// The most of the feed's debug renderings that is logged. They can outgrow the
// text they were read from (a number such as 1e9 is written out in full), and a
// line near the size of a log file (1,000,000 bytes) would push out all before it.
constexpr std::size_t kMaxFeedRendering = 64 * 1024;

std::string within_log_bound(std::string text) {
    constexpr std::string_view kCut = "…";
    if (text.size() <= kMaxFeedRendering) return text;
    std::size_t end = kMaxFeedRendering - kCut.size();
    // Not inside a character of several bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += kCut;
    return text;
}

// The feed as the debug log shows it.
std::string describe(const UpdateFeed& feed) {
    nlohmann::json value = {{"version", version_text(feed.version)}};
    if (feed.notes) value["notes"] = *feed.notes;
    if (feed.pub_date) value["pub_date"] = *feed.pub_date;
    if (feed.platforms) {
        for (const auto& [key, entry] : *feed.platforms)
            value["platforms"][key] = {{"url", entry.url}, {"signature", entry.signature}};
    }
    if (feed.url) value["url"] = *feed.url;
    if (feed.signature) value["signature"] = *feed.signature;
    return value.dump();
}

// The feed's answer: nothing, or the feed (the body of any 2xx answer but 204).
Result<std::optional<UpdateFeed>> fetch_feed(const UpdaterSetup& setup, const std::string& address) {
    http::Headers headers = request_headers(setup, "application/json");

    log::debug(kUpdaterLog, "checking for updates {}", address);
    auto client = updater_client(setup);
    if (!client) return fail(client.error());
    auto answer = client->get_all(address, kMaxFeedSize, headers);
    if (!answer) {
        std::string text = patcher::format_error_chain(answer.error());
        log::error(kUpdaterLog, "failed to check for updates: {}", text);
        return fail(text);
    }
    if (answer->head.status == 204) {
        log::debug(kUpdaterLog, "update endpoint returned 204 No Content");
        return std::optional<UpdateFeed>{};
    }
    if (!answer->head.success()) {
        log::error(kUpdaterLog, "update endpoint did not respond with a successful status code");
        return fail("Could not fetch a valid release JSON from the remote");
    }

    auto document = json::parse(answer->body);
    if (!document) return fail(document.error());
    if (log::enabled(log::Level::Debug, kUpdaterLog)) {
        nlohmann::json value;
        if (json::read_value(*document, value))
            log::debug(kUpdaterLog, "update response: {}", within_log_bound(value.dump()));
    }
    auto feed = read_update_feed(*document);
    if (!feed) {
        log::error(kUpdaterLog, "failed to deserialize update response: {}", feed.error());
        return fail(feed.error());
    }
    if (log::enabled(log::Level::Debug, kUpdaterLog))
        log::debug(kUpdaterLog, "parsed release response {}", within_log_bound(describe(*feed)));
    return std::optional<UpdateFeed>(std::move(*feed));
}

}  // namespace

std::string user_agent(const UpdaterSetup& setup) {
    return "brask-updater/" + version_text(setup.current_version);
}

Result<http::HttpClient> updater_client(const UpdaterSetup& setup) {
    return http::HttpClient::create(
        {.user_agent = user_agent(setup), .extra_ca_file = setup.extra_ca_file, .stay_on_https = true});
}

http::Headers request_headers(const UpdaterSetup& setup, std::string_view accept) {
    http::Headers headers = setup.headers;
    bool has_accept = std::ranges::any_of(headers, [](const auto& header) {
        return std::ranges::equal(header.first, std::string_view("accept"),
                                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
    if (!has_accept) headers.emplace_back("Accept", std::string(accept));
    return headers;
}

Result<std::optional<Update>> check_for_update(const UpdaterSetup& setup, const std::string& endpoint) {
    auto address = parse_url(fill_endpoint(endpoint, setup.current_version, setup.platform));
    if (!address) return fail(address.error());

    auto feed = fetch_feed(setup, address->text);
    if (!feed) return fail(feed.error());
    if (!*feed) return std::optional<Update>{};

    // The platform comes first: a feed without an entry for us is an error even
    // when it offers nothing newer.
    auto entry = choose_platform_entry(**feed, platform_keys(setup.platform), [](std::string_view key) {
        log::debug(kUpdaterLog, "Searching for updater target '{}' in release data", key);
    });
    if (!entry) return fail(entry.error());

    if (compare_versions((*feed)->version, setup.current_version) <= 0) return std::optional<Update>{};
    return std::optional<Update>(Update{version_text((*feed)->version), std::move(entry->url), std::move(entry->signature)});
}

}  // namespace brask::self_update
