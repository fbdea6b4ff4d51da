#pragma once
#include <string_view>

namespace brask::desktop {

// Whether "plugin:shell|open" may hand `url` to the desktop's default handler:
// it must begin with "mailto:", "tel:", "http://" or "https://", then a word
// character (letter or digit of any script, or "_"), then at least one more
// character that is not a line break. Case-sensitive.
bool link_allowed(std::string_view url);

}  // namespace brask::desktop
