/*
 * Holds the name, identifier and version constants; kVersion must parse as a semantic version, or
 * product_info aborts.
 */
#pragma once
// The program's identity.
#include <string_view>

namespace brask::config {

inline constexpr std::string_view kIdentifier = "com.brask.launcher";
inline constexpr std::string_view kProductName = "Brask";
inline constexpr std::string_view kVersion = "0.2.25";

}  // namespace brask::config
