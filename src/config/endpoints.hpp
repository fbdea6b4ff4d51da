#pragma once
// The patch server's addresses, each built anew from the channel's base address:
// the base, with "/" added unless it already ends in one, and a fixed suffix.
#include <string>
#include <string_view>

namespace brask::config {

std::string files_base_url();        // "<base>/files/"
std::string manifest_url();          // "<base>/files.json"
std::string remote_config_url();     // "<base>/config.json"
std::string updater_endpoint_url();  // "<base>/update/{{target}}-{{arch}}.json", braces kept

// The same over a given base address.
std::string files_base_url(std::string_view base);
std::string manifest_url(std::string_view base);
std::string remote_config_url(std::string_view base);
std::string updater_endpoint_url(std::string_view base);

}  // namespace brask::config
