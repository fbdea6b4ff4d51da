#pragma once
// The path part of a game file's address on the patch server.
#include <string>
#include <string_view>

namespace brask::patcher {

// "\" becomes "/", then each "/"-separated segment (empty ones included) is
// percent-encoded on its own, keeping only A-Z a-z 0-9 - . _ ~ as they are.
std::string encode_url_path(std::string_view file_name);

}  // namespace brask::patcher
