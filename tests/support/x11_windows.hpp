#pragma once
// The windows of the X server of $DISPLAY, seen through the xwininfo and import tools.
#include <filesystem>
#include <string>
#include <vector>

namespace brask::testing {

// The ids of the mapped and viewable windows of the given size ("814x486").
std::vector<std::string> viewable_windows(const std::string& size);

// Saves a picture of a window (an id, or "root" for the whole screen) as `file`
// (PNG when it ends in .png); whether that worked.
bool save_screenshot(const std::string& window, const std::filesystem::path& file);

}  // namespace brask::testing
