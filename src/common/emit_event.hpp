#pragma once
// Sends a named event with a JSON text as its payload to every page listening for
// it. The text goes out as written, so a record keeps its own key order.
#include <functional>
#include <string_view>

namespace brask {

using EmitEvent = std::function<void(std::string_view event, std::string_view payload_json)>;

}  // namespace brask
