#pragma once
// The test every server-given file name passes before it is joined to the
// installation folder: nothing may point outside it.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "patcher/patch_file.hpp"

namespace brask::patcher {

// False for a name holding "..", starting with "/" or "\", holding ":" (a drive
// or stream on other systems) or holding a NUL byte (which would cut the name
// short at the system call). The empty name is safe.
bool is_safe_relative_path(std::string_view name);

// References to the manifest's entries with safe names, in manifest order; they
// live as long as the manifest.
using SafeEntries = std::vector<std::reference_wrapper<const PatchFile>>;
SafeEntries collect_safe_entries(const std::vector<PatchFile>& manifest);

// Names of files, where names that name the same file are one: "/" and "\"
// alike, empty and "." parts ignored ("a\b", "a/b", "./a//b" are one file). It
// refers to the names it is given, which must outlive it.
class NameSet {
public:
    NameSet() = default;
    // A copy would point into this set's own strings and could outlive them.
    NameSet(const NameSet&) = delete;
    NameSet& operator=(const NameSet&) = delete;

    // True when the set did not hold the name yet.
    bool insert(std::string_view name);
    bool contains(std::string_view name) const;
    bool empty() const { return keys_.empty(); }
    void reserve(std::size_t count) { keys_.reserve(count); }

private:
    std::deque<std::string> spare_;
    std::unordered_set<std::string_view> keys_;
};

// Entries that name the same file, as NameSet compares names. The first of each
// name is kept, in order; the later ones are the repeats, in order.
struct DistinctEntries {
    SafeEntries kept;
    SafeEntries repeats;
};
DistinctEntries separate_repeated_names(const SafeEntries& entries);

// The names of a list whose compressed variant "<name>.zst" is itself named by
// the list, compared as separate_repeated_names compares them. Costs nothing per
// entry but for the names that end in ".zst".
class NamesWithVariantEntry {
public:
    explicit NamesWithVariantEntry(const SafeEntries& entries);
    // A copy would point into this one's own strings and could outlive them.
    NamesWithVariantEntry(const NamesWithVariantEntry&) = delete;
    NamesWithVariantEntry& operator=(const NamesWithVariantEntry&) = delete;

    bool contains(std::string_view name) const;

private:
    std::deque<std::string> spare_;
    std::unordered_set<std::string_view> stems_;  // the ".zst" entries without the suffix
};

}  // namespace brask::patcher
