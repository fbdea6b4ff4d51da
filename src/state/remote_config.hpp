#pragma once
// The patch server's remote configuration (config.json).
#include "common/result.hpp"
#include "json/node.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brask {

// One file that a patch run which downloaded files removes afterwards.
struct DeleteEntry {
    std::string file_name;  // JSON key "fileName"

    bool operator==(const DeleteEntry&) const = default;
};

// Every field may be missing: texts empty, no deletions, `news` null.
struct RemoteConfig {
    std::string game_name;
    std::string game_version;
    std::string game_binary;               // file name of the game's executable
    std::vector<DeleteEntry> delete_list;  // JSON key "delete"
    nlohmann::json news;                   // handed to the page unchanged

    bool operator==(const RemoteConfig&) const = default;
};

// Reads the body of config.json strictly; any fault rejects the whole document.
Result<RemoteConfig> parse_remote_config(std::string_view text);

// Compact JSON, keys in the order game_name, game_version, game_binary, delete, news.
std::string to_json_text(const RemoteConfig& config);

Status read_value(const json::Node& node, DeleteEntry& out);
Status read_value(const json::Node& node, RemoteConfig& out);

}  // namespace brask
