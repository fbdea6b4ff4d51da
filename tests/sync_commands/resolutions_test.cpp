#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/sync_commands.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace brask {
namespace {

using platform::DisplayMode;
using Texts = std::vector<std::string>;

TEST(AvailableResolutions, FiltersCollapsesAndSorts) {
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        Texts expected;
    };
    const Case cases[] = {
        {"no modes", {}, {}},
        {"only small modes", {{640, 480}, {799, 600}, {800, 599}}, {}},
        {"the smallest size kept", {{800, 600}}, {"800x600"}},
        {"depths and rates collapse",
         {{800, 600}, {800, 600}, {800, 600}, {800, 600}, {800, 600}, {800, 600}},
         {"800x600"}},
        {"wide but low enough", {{1280, 600}, {1024, 576}}, {"1280x600"}},
        {"width first, then height",
         {{1920, 1080}, {1280, 1024}, {800, 600}, {1280, 720}, {1024, 768}, {1280, 720}},
         {"800x600", "1024x768", "1280x720", "1280x1024", "1920x1080"}},
        {"large sizes in plain decimal", {{7680, 4320}, {10000, 600}}, {"7680x4320", "10000x600"}},
    };
    for (const auto& c : cases) EXPECT_EQ(available_resolutions(c.modes), c.expected) << c.what;
}

// An X server of its own for one test; the display number is the server's choice.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::string fd_text = std::to_string(fds[1]);
        // -noreset: the server would otherwise reset, refusing connections, each
        // time its last client leaves.
        const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                              "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

TEST(AvailableResolutions, ReadsTheRealDisplay) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    // A second client for the whole test, which also keeps the server from
    // resetting between the calls.
    std::unique_ptr<Display, decltype(&XCloseDisplay)> other(XOpenDisplay(server.display().c_str()), &XCloseDisplay);
    ASSERT_NE(other, nullptr);

    auto answer = get_available_resolutions();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, nlohmann::json::array({"1280x1024"}));

    // A mode the server knows but no monitor offers is not the display's. (It
    // lives as long as the connection that made it.)
    char name[] = "1600x1200_unused";
    XRRModeInfo mode{};
    mode.width = 1600;
    mode.height = 1200;
    mode.dotClock = 160000000;
    mode.hSyncStart = 1700, mode.hSyncEnd = 1800, mode.hTotal = 1900;
    mode.vSyncStart = 1210, mode.vSyncEnd = 1220, mode.vTotal = 1230;
    mode.name = name;
    mode.nameLength = sizeof name - 1;
    EXPECT_NE(XRRCreateMode(other.get(), DefaultRootWindow(other.get()), &mode), None);
    XSync(other.get(), False);
    answer = get_available_resolutions();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, nlohmann::json::array({"1280x1024"}));
}

TEST(AvailableResolutions, NoDisplayGivesEmptyList) {
    ::setenv("DISPLAY", ":none", 1);
    auto answer = get_available_resolutions();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, nlohmann::json::array());
}

}  // namespace
}  // namespace brask
