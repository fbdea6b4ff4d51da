#pragma once
// Installing the logging facility while the shell starts. Until `install` succeeds
// every line is dropped; afterwards lines from Debug up go to standard output, the
// user log file and the program log file, in that order.
#include "common/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brask::log {

struct LogSetup {
    std::filesystem::path user_folder;     // <user data folder>/<identifier>/logs
    std::string user_name;                 // the product information's name: "Brask" gives Brask.log
    std::filesystem::path program_folder;  // <program folder>/logs
    std::string program_name;              // log_file_name(product name): "brask" gives brask.log
};

// Creates both log folders with their parents and opens both files for appending
// (a file already at the size limit is deleted and begun anew), then opens the
// level gate. The error names the folder or file that failed; the caller stops.
Status install(const LogSetup& setup);

// The product name lower-cased by the Unicode rules, every space turned into "_":
// "Brask" gives "brask".
std::string log_file_name(std::string_view product_name);

// The file name for a log name: ".log" appended to a name without a dot, or put in
// place of the extension of a name that has one.
std::filesystem::path with_log_extension(std::string_view name);

// The user log folder, <user data folder>/<identifier>/logs, the folder that the
// tray's "Open logs folder" opens. Nothing when no user data folder is known.
std::optional<std::filesystem::path> user_log_folder(std::string_view identifier);

// The program's own setup: the user log folder named `product_info_name`, and
// `logs` in the program folder (joined unchanged) named after the channel's product.
Result<LogSetup> standard_log_setup(const std::filesystem::path& program_folder, std::string_view identifier,
                                    std::string_view product_info_name, std::string_view channel_product_name);

namespace detail {
// Closes the gate and both files, as before install. For tests only.
void uninstall();
}  // namespace detail

}  // namespace brask::log
