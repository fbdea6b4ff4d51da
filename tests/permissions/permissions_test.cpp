/*
 * Checks the table built by page_permissions: every operation in it is a "plugin:" operation,
 * granted to exactly the labels "main" and "splashscreen" and only when is_allowed's last flag is
 * true. Operations that would change windows, and malformed names, are not granted. The table is
 * built once through table() and shared by tests that only read it; the one that adds a denial
 * builds its own copy. refusal_text gives the message naming an operation that was refused.
 */
#include "desktop/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace brask::desktop {
namespace {

const PermissionTable& table() {
    // A function-local static is built on first use and shared after that, so tests never see each
    // other's changes; only read it here.
    static const PermissionTable permissions = page_permissions();
    return permissions;
}

TEST(Permissions, GrantsEveryOperationToBothWindowsForLocalPagesOnly) {
    // The exact count makes any added or removed grant fail this test until the number is updated.
    EXPECT_EQ(table().allowed.size(), 124u);
    EXPECT_TRUE(table().denied.empty());
    std::set<std::string> components;
    for (const auto& [operation, grants] : table().allowed) {
        ASSERT_TRUE(operation.starts_with("plugin:")) << operation;
        // The component is the text between the 7-character "plugin:" and "|": for
        // "plugin:window|show", find gives 13, and substr(7, 6) is "window".
        components.insert(operation.substr(7, operation.find('|') - 7));
        for (std::string_view label : {"main", "splashscreen"}) {
            EXPECT_TRUE(is_allowed(table(), operation, label, true)) << operation << " " << label;
            EXPECT_FALSE(is_allowed(table(), operation, label, false)) << operation << " " << label;
        }
        // Labels are matched exactly: a different case, an added suffix, the empty label and "*"
        // all fail.
        for (std::string_view label : {"", "Main", "settings", "main2", "*"})
            EXPECT_FALSE(is_allowed(table(), operation, label, true)) << operation << " " << label;
    }
    // Set equality demands every listed component and no other.
    EXPECT_EQ(components, (std::set<std::string>{"app", "dialog", "event", "image", "log", "menu", "notification",
                                                 "path", "process", "resources", "shell", "tray", "updater",
                                                 "webview", "window"}));
}

TEST(Permissions, WhatThePagesCallIsGrantedWhatWouldChangeWindowsIsNot) {
    for (std::string_view operation :
         {"plugin:window|show", "plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging",
          "plugin:window|internal_toggle_maximize", "plugin:window|set_focus", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:shell|open", "plugin:notification|is_permission_granted",
          "plugin:notification|request_permission", "plugin:notification|notify", "plugin:process|restart",
          "plugin:log|log", "plugin:updater|download_and_install"})
        EXPECT_TRUE(is_allowed(table(), operation, "main", true)) << operation;
    // Besides window-changing operations, malformed names are refused: no operation after the
    // component, no "plugin:" prefix, a trailing space, a bare command and the empty string.
    for (std::string_view operation :
         {"plugin:window|hide", "plugin:window|set_size", "plugin:window|set_position", "plugin:window|set_title",
          "plugin:window|maximize", "plugin:window|create", "plugin:webview|create_webview_window",
          "plugin:fs|write_file", "plugin:window", "window|show", "plugin:window|show ", "start_patching", ""})
        for (std::string_view label : {"main", "splashscreen"})
            EXPECT_FALSE(is_allowed(table(), operation, label, true)) << operation;
}

TEST(Permissions, ADeniedGrantOverrules) {
    // A fresh copy is taken because this test changes the denied entries.
    PermissionTable permissions = page_permissions();
    // The denial names only "splashscreen", so "main" keeps its grant while the other label loses
    // it.
    permissions.denied["plugin:window|show"].push_back({GrantOrigin::Local, {"splashscreen"}});
    EXPECT_TRUE(is_allowed(permissions, "plugin:window|show", "main", true));
    EXPECT_FALSE(is_allowed(permissions, "plugin:window|show", "splashscreen", true));
}

TEST(Permissions, RefusalNamesTheOperation) {
    // The refused operation is quoted in full, prefix and all.
    EXPECT_EQ(refusal_text("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
}

}  // namespace
}  // namespace brask::desktop
