#include "desktop/navigation_policy.hpp"
#include "desktop/shell_link_rule.hpp"

#include <gtest/gtest.h>

namespace brask::desktop {
namespace {

TEST(NavigationVerdict, OnlyOurOwnPagesLoadAndOnlyAdmittedLinksGoOutside) {
    struct Case {
        const char* address;
        bool new_window;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"brask://localhost/index.html", false, NavigationVerdict::Load},
        {"brask://localhost/splashscreen.html?x=1", false, NavigationVerdict::Load},
        // No page of ours opens a window of its own.
        {"brask://localhost/index.html", true, NavigationVerdict::Refuse},
        {"http://127.0.0.1:8080/page", false, NavigationVerdict::OpenOutside},
        {"https://forum.brask.example/", true, NavigationVerdict::OpenOutside},
        {"mailto:support@brask.example", false, NavigationVerdict::OpenOutside},
        {"brask://localhost.other/index.html", false, NavigationVerdict::Refuse},
        {"brask://localhost", false, NavigationVerdict::Refuse},
        {"file:///etc/passwd", false, NavigationVerdict::Refuse},
        {"about:blank", false, NavigationVerdict::Refuse},
        {"data:text/html,<p>x</p>", true, NavigationVerdict::Refuse},
        {"HTTPS://forum.brask.example/", false, NavigationVerdict::Refuse},
        {"", false, NavigationVerdict::Refuse},
    };
    // link_allowed decides the OpenOutside rows; the streamed address and window flag identify any
    // failing row.
    for (const Case& c : cases)
        EXPECT_EQ(navigation_verdict(c.address, c.new_window, link_allowed), c.verdict)
            << c.address << (c.new_window ? " (new window)" : "");
    // Without a link rule nothing goes outside.
    EXPECT_EQ(navigation_verdict("https://forum.brask.example/", false, nullptr), NavigationVerdict::Refuse);
}

}  // namespace
}  // namespace brask::desktop
