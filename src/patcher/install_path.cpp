#include "patcher/install_path.hpp"

#include <string>

namespace brask::patcher {

std::filesystem::path join_install_path(const std::filesystem::path& install_dir, std::string_view name) {
    std::string relative(name);
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return install_dir / relative;
}

}  // namespace brask::patcher
