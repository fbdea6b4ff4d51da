#include "support/x11_windows.hpp"

#include "support/command_output.hpp"

#include <cstdlib>
#include <sstream>

namespace brask::testing {

std::vector<std::string> viewable_windows(const std::string& size) {
    std::vector<std::string> ids;
    std::istringstream tree(command_output("xwininfo -root -tree"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find(" " + size + "+") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        if (command_output("xwininfo -id " + id).find("Map State: IsViewable") != std::string::npos) ids.push_back(id);
    }
    return ids;
}

bool save_screenshot(const std::string& window, const std::filesystem::path& file) {
    return std::system(("import -window " + window + " '" + file.string() + "'").c_str()) == 0;
}

}  // namespace brask::testing
