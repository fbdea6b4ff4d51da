#include "patcher/safe_names.hpp"

namespace brask::patcher {

bool is_safe_relative_path(std::string_view name) {
    if (name.empty()) return true;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    return true;
}

SafeEntries collect_safe_entries(const std::vector<PatchFile>& manifest) {
    SafeEntries safe;
    for (const auto& entry : manifest) {
        if (is_safe_relative_path(entry.file_name)) safe.emplace_back(entry);
    }
    return safe;
}

}  // namespace brask::patcher
