/*
 * Looks up pages by exact path in the sorted compiled-in table and brotli-decodes them. It also
 * resolves requested paths, collects a page's script hashes, and picks content types from file
 * names or leading bytes.
 */
#include "desktop/asset_source.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace brask::desktop {
namespace {

// Uses a binary search, so the entries must be sorted by path in ascending order; with duplicate
// paths the first is returned.
template <class Entry>
const Entry* find_by_path(std::span<const Entry> entries, std::string_view path) {
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const Entry& entry, std::string_view key) { return entry.path < key; });
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::optional<std::string> decode(std::string_view stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    // Output comes in 64 KiB rounds; the bytes each round produces are appended before its result
    // is examined.
    std::array<std::uint8_t, 64 * 1024> buffer;
    auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t available_in = stream.size();
    for (;;) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream count as damage.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The decoder keeps its place, so the next round resumes where output stopped.
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // Only the path's characters are lowered, so suffixes must be written in lower case:
    // "INDEX.HTML" matches ".html", but a suffix ".HTML" would never match.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

}  // namespace

// Gives none both when the path is not in the table and when its data fails to decode.
std::optional<std::string> get_asset(const AssetTable& table, std::string_view path) {
    const AssetEntry* entry = find_by_path(table.assets, path);
    if (!entry) return std::nullopt;
    return decode(entry->brotli);
}

std::span<const AssetEntry> list_assets(const AssetTable& table) { return table.assets; }

std::vector<CspHash> script_hashes(const AssetTable& table, std::string_view path) {
    // Hashes for every page come first, then those listed for this exact path; a path without its
    // own entry gets only the global ones.
    std::vector<CspHash> hashes(table.global_hashes.begin(), table.global_hashes.end());
    if (const PageHashes* page = find_by_path(table.page_hashes, path))
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    return hashes;
}

std::string asset_path(std::string_view requested) {
    // "" and "/" serve "/index.html", and "app.js" becomes "/app.js"; a path already starting with
    // "/" is used as is.
    if (requested.empty() || requested == "/") return "/index.html";
    if (requested.front() == '/') return std::string(requested);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12 sees an overlap in "literal" + std::string&& that is not there
    return "/" + std::string(requested);
#pragma GCC diagnostic pop
}

std::string_view content_type(std::string_view path, std::string_view bytes) {
    static constexpr std::pair<std::string_view, std::string_view> by_name[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".svg", "image/svg+xml"}};
    // Names are checked first, without regard to case, so a ".svg" file is typed by its name
    // whatever its bytes are.
    for (const auto& [suffix, type] : by_name)
        if (ends_with_nocase(path, suffix)) return type;
    static constexpr std::pair<std::string_view, std::string_view> by_content[] = {
        {"\x89PNG\r\n\x1a\n", "image/png"}, {"\xff\xd8\xff", "image/jpeg"},
        {"GIF87a", "image/gif"}, {"GIF89a", "image/gif"}};
    // Only for unlisted suffixes are the first bytes compared with each format's signature;
    // anything unmatched is application/octet-stream.
    for (const auto& [magic, type] : by_content)
        if (bytes.starts_with(magic)) return type;
    return "application/octet-stream";
}

}  // namespace brask::desktop
