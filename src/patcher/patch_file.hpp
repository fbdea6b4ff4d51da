#pragma once
// The patch server's file manifest (files.json): an array of entries, each an
// object {"fileName", "size", "hash"} (other keys skipped) or an array of those
// three values in that order.
#include "common/result.hpp"
#include "json/node.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brask::patcher {

struct PatchFile {
    std::string file_name;    // relative to the installation folder; "/" or "\" between parts
    std::uint64_t size = 0;   // bytes
    std::uint64_t hash = 0;   // XXH3-64 of the whole content, seed 0

    bool operator==(const PatchFile&) const = default;
};

// Reads a whole manifest body, or answers the reader's error text.
Result<std::vector<PatchFile>> parse_manifest(std::string_view body);

Status read_value(const json::Node& node, PatchFile& out);

}  // namespace brask::patcher
