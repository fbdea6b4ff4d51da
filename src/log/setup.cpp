/*
 * Derives the log file names and folders that install needs. A product name becomes a lower-case
 * file stem, names get a .log extension, and the user folder is built under the platform's user
 * data folder. standard_log_setup combines these and fails only when no user data folder is known.
 */
#include "log/install.hpp"

#include "platform/user_folders.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace brask::log {

std::string log_file_name(std::string_view product_name) {
    std::string name;
    // Valid UTF-8 is lowered by GLib's Unicode rules; any other bytes fall back to lowering one
    // byte at a time with std::tolower.
    if (g_utf8_validate(product_name.data(), static_cast<gssize>(product_name.size()), nullptr)) {
        // The unique_ptr with g_free releases the copy that GLib allocates.
        std::unique_ptr<gchar, decltype(&g_free)> lower(
            g_utf8_strdown(product_name.data(), static_cast<gssize>(product_name.size())), &g_free);
        name = lower.get();
    } else {
        name = product_name;
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    }
    // For example, "My Game" becomes "my_game".
    std::ranges::replace(name, ' ', '_');
    return name;
}

std::filesystem::path with_log_extension(std::string_view name) {
    // For example, "Brask" gives "Brask.log" and "a.txt" gives "a.log".
    return std::filesystem::path(name).replace_extension("log");
}

std::optional<std::filesystem::path> user_log_folder(std::string_view identifier) {
    auto data = platform::user_data_dir();
    if (!data) return std::nullopt;
    return *data / identifier / "logs";
}

Result<LogSetup> standard_log_setup(const std::filesystem::path& program_folder, std::string_view identifier,
                                    std::string_view product_info_name, std::string_view channel_product_name) {
    auto user_folder = user_log_folder(identifier);
    // user_log_folder fails only when the platform reports no user data folder.
    if (!user_folder) return fail("cannot find the user log folder: neither XDG_DATA_HOME nor a home folder is set");
    return LogSetup{
        .user_folder = std::move(*user_folder),
        .user_name = std::string(product_info_name),
        .program_folder = program_folder / "logs",
        .program_name = log_file_name(channel_product_name),
    };
}

}  // namespace brask::log
