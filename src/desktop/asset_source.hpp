#pragma once
// Read access to the page set: decoded files, their content types and the
// script hashes of a page. Nothing is cached: every get decodes its entry anew,
// so serving needs no lock.
#include "desktop/asset_table.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::desktop {

// The decoded bytes of the file at `path` (an absolute page-set path such as
// "/index.html"); none when the path is not in the set or its stream is damaged.
std::optional<std::string> get_asset(const AssetTable& table, std::string_view path);

// Every entry with its stored (compressed) bytes.
std::span<const AssetEntry> list_assets(const AssetTable& table);

// The global hashes followed by the page's own; only the global ones for a
// path without hashes of its own.
std::vector<CspHash> script_hashes(const AssetTable& table, std::string_view path);

// The page-set path a request or window page names: "index.html" and
// "/index.html" both give "/index.html", "/" and "" give "/index.html".
std::string asset_path(std::string_view requested);

// "text/html", "text/javascript", "text/css", "image/svg+xml" by file name;
// PNG, JPEG and GIF pictures by their content; "application/octet-stream" else.
std::string_view content_type(std::string_view path, std::string_view bytes);

}  // namespace brask::desktop
