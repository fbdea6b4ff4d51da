#pragma once
// The page set compiled into the program: every file of the front end's build
// output as one Brotli stream, and the script hashes that admit the pages'
// inline scripts under the page security policy. The data is generated at build
// time by tools/pack_pages and lives in static storage; these records only refer
// to it.
#include <span>
#include <string_view>

namespace brask::desktop {

// One source expression of the security policy, e.g. 'sha256-<base64>'
// (single quotes included).
struct CspHash {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    std::string_view source;
};

// One file: its absolute path in the page set ("/index.html") and its bytes as
// one Brotli stream.
struct AssetEntry {
    std::string_view path;
    std::string_view brotli;
};

// The hashes of one HTML page's inline scripts.
struct PageHashes {
    std::string_view path;
    std::span<const CspHash> hashes;
};

struct AssetTable {
    std::span<const AssetEntry> assets;       // sorted by path
    std::span<const CspHash> global_hashes;   // admitted on every page
    std::span<const PageHashes> page_hashes;  // sorted by path
};

// The page set of this build (the folder named by BRASK_PAGES_DIR).
const AssetTable& embedded_asset_table();

}  // namespace brask::desktop
