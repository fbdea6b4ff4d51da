/*
 * Normalises file names so that different spellings of one file compare equal, and checks server
 * names before they are used. file_key makes the key for a name: the name itself when it is
 * already plain, or else rebuilt text stored in a deque, whose elements keep their address as more
 * are added. NameSet and NamesWithVariantEntry keep string_views to these keys, so the names given
 * to them must outlive them.
 */
#include "patcher/safe_names.hpp"

namespace brask::patcher {

namespace {

// The name with "/" between its parts and no empty or "." part; `spare` holds the
// text when it differs from the name.
bool is_plain_key(std::string_view name) {
    // Splits on both separators and runs once past the last part, so a trailing "/" leaves an
    // empty last part and the name is not plain; the empty name is not plain either.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end != std::string_view::npos && name[end] == '\\') return false;
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == ".") return false;
        start = end + 1;
    }
    return true;
}

// Rebuilds the name part by part: "./a//b" and "a\b" both give "a/b", and a name of only "." parts
// and separators gives the empty key.
std::string_view file_key(std::string_view name, std::deque<std::string>& spare) {
    if (is_plain_key(name)) return name;
    std::string key;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!key.empty()) key += '/';
            key += part;
        }
        start = end + 1;
    }
    // Only the empty name reaches this point unchanged; it is returned as it is and spare stays
    // untouched.
    if (key == name) return name;
    return spare.emplace_back(std::move(key));
}

}  // namespace

bool is_safe_relative_path(std::string_view name) {
    if (name.empty()) return true;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    return true;
}

// The key may live in spare_, so an inserted duplicate leaves a string there that nothing uses
// until the set ends.
bool NameSet::insert(std::string_view name) { return keys_.insert(file_key(name, spare_)).second; }

bool NameSet::contains(std::string_view name) const {
    if (is_plain_key(name)) return keys_.contains(name);
    // A local deque is enough here, because the key is only looked up and never stored.
    std::deque<std::string> spare;
    return keys_.contains(file_key(name, spare));
}

SafeEntries collect_safe_entries(const std::vector<PatchFile>& manifest) {
    SafeEntries safe;
    for (const auto& entry : manifest) {
        if (is_safe_relative_path(entry.file_name)) safe.emplace_back(entry);
    }
    return safe;
}

DistinctEntries separate_repeated_names(const SafeEntries& entries) {
    DistinctEntries out;
    out.kept.reserve(entries.size());
    NameSet seen;
    seen.reserve(entries.size());
    for (const PatchFile& entry : entries) {
        if (seen.insert(entry.file_name)) {
            out.kept.emplace_back(entry);
        } else {
            out.repeats.emplace_back(entry);
        }
    }
    return out;
}

NamesWithVariantEntry::NamesWithVariantEntry(const SafeEntries& entries) {
    constexpr std::string_view kSuffix = ".zst";
    for (const PatchFile& entry : entries) {
        if (entry.file_name.find(kSuffix) == std::string::npos) continue;
        const std::string_view key = file_key(entry.file_name, spare_);
        // The search on the whole name only skips names without ".zst" anywhere; the key itself
        // must end in it, so "data\pak.zst" stores the stem "data/pak".
        if (key.ends_with(kSuffix)) stems_.insert(key.substr(0, key.size() - kSuffix.size()));
    }
}

bool NamesWithVariantEntry::contains(std::string_view name) const {
    if (stems_.empty()) return false;
    if (is_plain_key(name)) return stems_.contains(name);
    std::deque<std::string> spare;
    return stems_.contains(file_key(name, spare));
}

}  // namespace brask::patcher
