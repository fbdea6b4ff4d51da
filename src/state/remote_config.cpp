/*
 * Reads and writes the patch server's remote configuration. The two read_value overloads list each
 * record's JSON keys for json::read_record, and parse_remote_config passes the whole text to
 * json::read for RemoteConfig. to_json_text builds the same keys back by hand.
 */
#include "state/remote_config.hpp"

#include "json/read.hpp"

namespace brask {

Status read_value(const json::Node& node, DeleteEntry& out) {
    // fileName is marked required, unlike the RemoteConfig keys, so a deletion entry without it
    // fails the read and with it the whole document.
    return json::read_record(node, "struct DeleteEntry", {json::required("fileName", out.file_name)});
}

Status read_value(const json::Node& node, RemoteConfig& out) {
    return json::read_record(node, "struct RemoteConfig",
                             {json::field("game_name", out.game_name), json::field("game_version", out.game_version),
                              json::field("game_binary", out.game_binary), json::field("delete", out.delete_list),
                              json::field("news", out.news)});
}

Result<RemoteConfig> parse_remote_config(std::string_view text) {
    return json::read<RemoteConfig>(text);
}

std::string to_json_text(const RemoteConfig& config) {
    // Starting from an empty array means a configuration with no deletions still writes "delete":
    // [] rather than null.
    nlohmann::ordered_json deletions = nlohmann::ordered_json::array();
    for (const DeleteEntry& entry : config.delete_list) deletions.push_back({{"fileName", entry.file_name}});
    // ordered_json keeps keys in insertion order, which is what gives game_name, game_version,
    // game_binary, delete, news in that order.
    nlohmann::ordered_json record;
    record["game_name"] = config.game_name;
    record["game_version"] = config.game_version;
    record["game_binary"] = config.game_binary;
    record["delete"] = std::move(deletions);
    record["news"] = config.news;
    return record.dump();
}

}  // namespace brask
