#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace brask::pack {

// The text of every inline script of an HTML document (script elements without
// a src attribute), exactly as it stands between the opening and the closing
// tag. Scripts inside comments are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace brask::pack
