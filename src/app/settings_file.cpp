#include "app/settings_file.hpp"

#include "config/identity.hpp"
#include "json/read.hpp"
#include "platform/read_file.hpp"
#include "platform/replace_file.hpp"
#include "platform/user_folders.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <system_error>

namespace brask {
namespace {

struct Settings {
    bool close_to_tray = false;
};

Status read_value(const json::Node& node, Settings& out) {
    return json::read_record(node, "struct Settings", {json::field("close_to_tray", out.close_to_tray)});
}

}  // namespace

Result<bool> read_close_to_tray(std::string_view text) {
    auto settings = json::read<Settings>(text);
    if (!settings) return fail(std::move(settings.error()));
    return settings->close_to_tray;
}

std::optional<std::filesystem::path> settings_path() {
    auto folder = platform::user_config_dir();
    if (!folder) return std::nullopt;
    return *folder / config::kIdentifier / "settings.json";
}

bool load_close_to_tray() {
    auto path = settings_path();
    if (!path) return false;
    const std::optional<std::string> text = platform::read_whole_file(*path, kSettingsFileLimit);
    if (!text || !json::is_valid_utf8(*text)) return false;
    auto close_to_tray = read_close_to_tray(*text);
    return close_to_tray && *close_to_tray;
}

void save_close_to_tray(bool close_to_tray) {
    auto path = settings_path();
    if (!path) return;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    // Replaced whole, so that a crash while saving never leaves an empty file; a
    // failure leaves the old file as it was and stays silent.
    (void)platform::replace_file(*path, nlohmann::json{{"close_to_tray", close_to_tray}}.dump(2));
}

}  // namespace brask
