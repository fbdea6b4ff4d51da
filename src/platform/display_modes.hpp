#pragma once
// The display modes that the X display offers (XRandR).
#include <cstdint>
#include <vector>

namespace brask::platform {

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    auto operator<=>(const DisplayMode&) const = default;
};

// Every mode of the primary monitor of $DISPLAY (else its first connected one), in
// the server's order (duplicates included). Empty when no display can be opened.
std::vector<DisplayMode> display_modes();

}  // namespace brask::platform
