#include "support/user_folders.hpp"

namespace brask::testing {

std::map<std::string, std::string> private_user_folders(const std::filesystem::path& root) {
    for (const char* dir : {"home", "runtime", "data", "config"}) std::filesystem::create_directories(root / dir);
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return {{"HOME", (root / "home").string()},
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()}};
}

}  // namespace brask::testing
