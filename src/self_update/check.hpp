#pragma once
// The self-updater: what it is set up with, and the check against the feed.
#include "common/result.hpp"
#include "config/app_config.hpp"
#include "http/client.hpp"
#include "self_update/platform.hpp"
#include "self_update/zip.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brask::self_update {

// The updater's log target.
inline constexpr std::string_view kUpdaterLog = "app_lib::updater";

// The most of the update feed that is read, far above a real feed's few kB: a
// longer one fails the check ("error reading response body: larger than the limit
// of 2097152 bytes").
inline constexpr std::uint64_t kMaxFeedSize = 2 * 1024 * 1024;

// Everything the updater works with besides the feed address.
struct UpdaterSetup {
    std::string product_name;              // names the installer's folder
    config::SemanticVersion current_version;
    std::string pubkey;                    // base64 text of a minisign public-key file
    std::string install_mode = "passive";  // "passive", "quiet" or "basicUi"
    std::vector<std::string> launcher_args;  // our command line without the program path
    http::Headers headers;                 // extra request headers (none in the program)
    PlatformValues platform = kThisPlatform;
    // The most of an installer that is downloaded: as much as one entry of an
    // installer archive may hold (tests set less).
    std::uint64_t max_installer_size = kMaxZipEntrySize;
    // Runs before the program ends for the installer.
    std::function<void()> before_exit;
    // Ends the program with the given status.
    std::function<void(int)> exit;
    // Tests only: a PEM file trusted besides the system store, and the folder that
    // receives the installer's folder (empty: the system's temporary folder).
    std::filesystem::path extra_ca_file;
    std::filesystem::path temp_root;
};

// An installer newer than the running program.
struct Update {
    std::string version;       // without any leading "v"
    std::string download_url;
    std::string signature;     // base64 text of a minisign signature file
};

// "brask-updater/<version>"
std::string user_agent(const UpdaterSetup& setup);

// A new HTTP client of the updater: its user agent, no time-out of its own, and a
// request that starts on https stays on https through every redirect.
Result<http::HttpClient> updater_client(const UpdaterSetup& setup);

// The setup's headers, with "Accept: <accept>" added when they set no Accept.
http::Headers request_headers(const UpdaterSetup& setup, std::string_view accept);

// Asks the feed at `endpoint` (a parsed address whose placeholders are still to
// be filled) for a newer version: nothing when the feed has none (or answers
// 204), else the update for this platform. Blocks; errors are texts.
Result<std::optional<Update>> check_for_update(const UpdaterSetup& setup, const std::string& endpoint);

}  // namespace brask::self_update
