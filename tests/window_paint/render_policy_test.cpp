// Which machines draw pages on the CPU: those whose OpenGL runs in software.
#include "desktop/render_policy.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the table: which files the device folder holds, whether that folder is made at all,
// the LIBGL_ALWAYS_SOFTWARE value and the expected answer.
struct Case {
    std::string name;
    std::vector<std::string> devices;  // files in the device folder; none: no folder at all
    bool folder_exists;
    std::optional<std::string> forced;  // LIBGL_ALWAYS_SOFTWARE
    bool software;
};

TEST(RenderPolicy, OpenGlRunsInSoftwareWithoutARenderNodeOrWhenForced) {
    // Only a render node such as "renderD128" means hardware: "card0" alone still gives software.
    // A forced value of "1" wins over a node, while "0" or "" do not.
    const std::vector<Case> cases = {
        {"no device folder", {}, false, std::nullopt, true},
        {"empty device folder", {}, true, std::nullopt, true},
        {"display card without render node", {"card0"}, true, std::nullopt, true},
        {"render node", {"card0", "renderD128"}, true, std::nullopt, false},
        {"render node, software forced", {"renderD128"}, true, "1", true},
        {"render node, forcing switched off", {"renderD128"}, true, "0", false},
        {"render node, forcing empty", {"renderD128"}, true, "", false},
    };
    for (const Case& c : cases) {
        // A fresh temporary folder per case keeps one case's device files out of the next.
        brask::testing::TempDir temp("brask-render-policy");
        const auto folder = temp.path() / "dri";
        if (c.folder_exists) std::filesystem::create_directories(folder);
        for (const auto& device : c.devices) brask::testing::write_file(folder / device, "");
        // The view points into c.forced, which outlives the call because the table does.
        std::optional<std::string_view> forced;
        if (c.forced) forced = *c.forced;
        EXPECT_EQ(brask::desktop::gl_runs_in_software(folder, forced), c.software) << c.name;
    }
}

}  // namespace
