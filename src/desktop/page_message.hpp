#pragma once
// A call as the page interface sends it: {"page", "id", "name", "args"}, read
// strictly and in bounded depth, so that whatever a page sends, a call whose page
// and id can be read is answered.
#include "common/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brask::desktop {

struct PageMessage {
    std::string page;  // the calling document's name
    std::int64_t id = 0;
    std::optional<std::string> name;  // nothing when missing, not a string, or no valid text
    // An object ({} when there are none or they are no object), or why they cannot
    // be read: a string that is no valid text, or arrays and objects nested too deep.
    Result<nlohmann::json> args;
};

// Nothing when `text` is no call whose page and id can be read.
std::optional<PageMessage> read_page_message(std::string_view text);

}  // namespace brask::desktop
