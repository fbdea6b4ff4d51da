/*
 * Joins the channel's patch base address with fixed suffixes. The calls without arguments read
 * channel() each time, so the first of them also triggers its one-time parse.
 */
#include "config/endpoints.hpp"

#include "config/channel.hpp"

namespace brask::config {
namespace {

std::string endpoint(std::string_view base, std::string_view suffix) {
    std::string url(base);
    // A "/" is added only when missing: "base" and "base/" both give "base/files.json", and an
    // empty base gives "/files.json".
    if (!url.ends_with('/')) url += '/';
    url += suffix;
    return url;
}

}  // namespace

std::string files_base_url(std::string_view base) { return endpoint(base, "files/"); }
std::string manifest_url(std::string_view base) { return endpoint(base, "files.json"); }
std::string remote_config_url(std::string_view base) { return endpoint(base, "config.json"); }
std::string updater_endpoint_url(std::string_view base) { return endpoint(base, "update/{{target}}-{{arch}}.json"); }

std::string files_base_url() { return files_base_url(channel().patch_base_url); }
std::string manifest_url() { return manifest_url(channel().patch_base_url); }
std::string remote_config_url() { return remote_config_url(channel().patch_base_url); }
std::string updater_endpoint_url() { return updater_endpoint_url(channel().patch_base_url); }

}  // namespace brask::config
