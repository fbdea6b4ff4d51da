#pragma once
// Addresses of the self-updater: parsing, and the placeholders of the feed address.
#include "common/result.hpp"
#include "config/app_config.hpp"
#include "self_update/platform.hpp"

#include <string>
#include <string_view>

namespace brask::self_update {

struct Url {
    std::string text;    // the address as the parser writes it back
    std::string scheme;  // lower case
};

// An absolute address with any scheme; the error is the parser's description.
Result<Url> parse_url(std::string_view text);

// `url` with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// replaced, first in their percent-encoded form ("%7B%7Btarget%7D%7D"), then in
// their plain form. The version is percent-encoded (control characters, bytes
// beyond ASCII and "+").
std::string fill_endpoint(std::string_view url, const config::SemanticVersion& current,
                          const PlatformValues& platform = kThisPlatform);

}  // namespace brask::self_update
