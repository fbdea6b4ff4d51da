// Asio configures itself from macros of the standard library, so a file that
// includes <asio.hpp> before any standard header builds differently from the rest
// (memory allocated one way and freed another). Every file goes through
// runtime/asio.hpp instead.
#include "support/regex.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(AsioIncludes, EveryFileReachesAsioThroughTheProjectHeader) {
    const fs::path top = BRASK_SOURCE_DIR;
    const fs::path gate = top / "src" / "runtime" / "asio.hpp";
    const std::regex direct(R"(^\s*#\s*include\s*<asio\.hpp>)");
    std::vector<std::string> offenders;
    for (const char* folder : {"src", "tests", "bench", "tools"}) {
        if (!fs::exists(top / folder)) continue;
        for (const auto& item : fs::recursive_directory_iterator(top / folder)) {
            const auto ext = item.path().extension();
            if (!item.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
            if (fs::equivalent(item.path(), gate)) continue;
            std::ifstream in(item.path());
            for (std::string line; std::getline(in, line);) {
                if (std::regex_search(line, direct)) offenders.push_back(fs::relative(item.path(), top).string());
            }
        }
    }
    EXPECT_TRUE(offenders.empty()) << "include \"runtime/asio.hpp\" instead of <asio.hpp> in: "
                                   << ::testing::PrintToString(offenders);
}
