#pragma once
// Which levels pass for a target, and the process-wide level gate.
#include "log/log.hpp"

#include <string_view>

namespace brask::log {

// The least severe level that passes for `target`: Info for the library targets
// and everything below them (longest match wins), Debug for everything else.
Level lowest_level(std::string_view target);

// The gate: nothing passes while it is closed (before install); after install it
// stands at Debug, so Trace lines cost one comparison.
void open_gate();
void close_gate();
bool gate_passes(Level level);

}  // namespace brask::log
