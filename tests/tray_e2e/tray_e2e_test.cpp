// End-to-end runs of the tray icon, its menu and the main window's close-to-tray
// behaviour, on the X server and D-Bus session that the test command starts
// around this program. The tests drive the tray the way a tray host does, over
// D-Bus, and look at the windows through the X server.
#include "config/app_icon.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"
#include "support/user_folders.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brask::testing::Program;
using brask::testing::read_file;
using brask::testing::write_file;

constexpr int kMainWidth = 814;
constexpr int kMainHeight = 486;
constexpr std::string_view kTrueFile = "{\n  \"close_to_tray\": true\n}";
constexpr std::string_view kFalseFile = "{\n  \"close_to_tray\": false\n}";

std::size_t line_count(const fs::path& path) {
    std::string text = read_file(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits let this process's own bus objects answer.
const brask::testing::Polling kServeBus{.pause = 50ms, .before_look = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return brask::testing::wait_until(done, limit, kServeBus);
}

// Keeps a condition for a while: true when it held the whole time.
bool stays(const std::function<bool()>& condition, std::chrono::milliseconds span) {
    return !wait_until([&] { return !condition(); }, span);
}

// ---- The tray host's side: the session bus.

struct MenuEntry {
    int id = 0;
    std::string type;    // "standard" or "separator"
    std::string label;
    int toggle_state = -1;  // -1: no mark
};

class TrayHost {
public:
    TrayHost() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << "no session bus: " << error->message;
            g_error_free(error);
        }
    }
    ~TrayHost() {
        if (bus_) g_object_unref(bus_);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    GDBusConnection* bus() const { return bus_; }

    // Calls a method; nullptr on failure (the error text kept in `last_error`).
    GVariant* call(const std::string& destination, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* reply_type = nullptr) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, destination.c_str(), path, interface, method, args,
                                                      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            last_error = error->message;
            g_error_free(error);
        }
        return reply;
    }

    // The bus name of the tray icon of process `pid`, when it has one.
    std::optional<std::string> item_name(pid_t pid) {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                               nullptr, "(as)");
        if (!reply) return std::nullopt;
        std::optional<std::string> found;
        const std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-";
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name))
            if (std::string_view(name).starts_with(wanted)) found = name;
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return found;
    }

    // A property of the tray icon (owned by the caller), or nullptr.
    GVariant* item_property(const std::string& item, const char* property) {
        GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    bool item_method(const std::string& item, const char* method, GVariant* args) {
        GVariant* reply = call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, args);
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    bool activate(const std::string& item) { return item_method(item, "Activate", g_variant_new("(ii)", 0, 0)); }

    // The entries of the menu's top level, in order.
    std::vector<MenuEntry> menu(const std::string& item) {
        std::vector<MenuEntry> entries;
        GVariant* reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
        if (!reply) return entries;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            MenuEntry entry;
            GVariant* properties = nullptr;
            g_variant_get(child, "(i@a{sv}av)", &entry.id, &properties, nullptr);
            GVariantDict dict;
            g_variant_dict_init(&dict, properties);
            const gchar* text = nullptr;
            entry.type = g_variant_dict_lookup(&dict, "type", "&s", &text) ? text : "standard";
            if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
            g_variant_dict_lookup(&dict, "toggle-state", "i", &entry.toggle_state);
            g_variant_dict_clear(&dict);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
            entries.push_back(entry);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return entries;
    }

    std::optional<MenuEntry> menu_entry(const std::string& item, std::string_view label) {
        for (const MenuEntry& entry : menu(item))
            if (entry.label == label) return entry;
        return std::nullopt;
    }

    // What a tray host sends when the user clicks a menu entry.
    bool click(const std::string& item, std::string_view label) {
        auto entry = menu_entry(item, label);
        if (!entry) return false;
        GVariant* reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), 0u));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    int mark(const std::string& item, std::string_view label) {
        auto entry = menu_entry(item, label);
        return entry ? entry->toggle_state : -2;
    }

    std::string last_error;

private:
    GDBusConnection* bus_ = nullptr;
};

// A stand-in for the desktop's StatusNotifierWatcher that records registrations.
class Watcher {
public:
    explicit Watcher(GDBusConnection* bus) : bus_(bus) {
        static const char* xml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
          </interface></node>)xml";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
               GDBusMethodInvocation* invocation, gpointer data) {
                const gchar* service = nullptr;
                g_variant_get(args, "(&s)", &service);
                static_cast<Watcher*>(data)->registered.emplace_back(service);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable,
                                                    this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    }
    ~Watcher() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_node_info_unref(info_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    std::vector<std::string> registered;

private:
    GDBusConnection* bus_;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
};

// ---- The user's side: the X server.

class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });  // windows come and go
    }
    ~Screen() {
        if (cover_) XDestroyWindow(display_, cover_);
        if (display_) XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool open() const { return display_ != nullptr; }

    // The top-level window of the given size, mapped or not.
    Window find(int width, int height) {
        Window found = 0;
        for (Window window : toplevels()) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.width == width &&
                attributes.height == height && !attributes.override_redirect)
                found = window;
        }
        return found;
    }

    Window main_window() { return find(kMainWidth, kMainHeight); }

    // A viewable window that the window manager does not handle, such as a menu.
    std::optional<XWindowAttributes> popup() {
        for (Window window : toplevels()) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && attributes.width > 50 && attributes.height > 50)
                return attributes;
        }
        return std::nullopt;
    }

    // A left click at a point of the screen.
    void click_at(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    bool viewable(Window window) {
        XWindowAttributes attributes;
        return window && XGetWindowAttributes(display_, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    bool has_focus(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return window && focus == window;
    }

    // True when `upper` is stacked above `lower`.
    bool above(Window upper, Window lower) {
        int upper_at = -1, lower_at = -1, index = 0;
        for (Window window : toplevels()) {
            if (window == upper) upper_at = index;
            if (window == lower) lower_at = index;
            ++index;
        }
        return upper_at > lower_at && lower_at >= 0;
    }

    // What the system's close command (Alt+F4, the taskbar) sends to a window.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // A left click at a point of the window, given as fractions of its size.
    void click(Window window, double x, double y) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window, &attributes);
        int root_x = 0, root_y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &root_x, &root_y, &child);
        click_at(root_x + static_cast<int>(attributes.width * x), root_y + static_cast<int>(attributes.height * y));
    }

    // Another program's window over the whole screen, holding the focus.
    Window cover() {
        if (!cover_) {
            cover_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 800, 0, 0, 0);
            XMapRaised(display_, cover_);
        }
        XRaiseWindow(display_, cover_);
        XSync(display_, False);
        XSetInputFocus(display_, cover_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return cover_;
    }

private:
    std::vector<Window> toplevels() {
        std::vector<Window> windows;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            windows.assign(children, children + count);
            XFree(children);
        }
        return windows;
    }

    ::Display* display_;
    Window cover_ = 0;
};

// A private home, runtime, data and config folder per test, and a default
// handler for folders that records what it is asked to open.
class TrayE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen_.open());
        ASSERT_NE(host_.bus(), nullptr);
        const fs::path recorder = root_ / "record-folder.sh";
        write_file(recorder, "#!/bin/sh\necho \"$1\" >> '" + opened_list().string() + "'\n");
        fs::permissions(recorder, fs::perms::owner_all);
        write_file(root_ / "data" / "applications" / "brask-test-folders.desktop",
                   "[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=" + recorder.string() +
                       " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
        write_file(root_ / "config" / "mimeapps.list",
                   "[Default Applications]\ninode/directory=brask-test-folders.desktop\n");
    }

    // A program folder holding a copy of `executable`.
    fs::path program_copy(const std::string& name, const fs::path& executable) {
        return brask::testing::copy_program(executable, root_ / name);
    }

    // The program's tray icon, once it is on the bus.
    std::string wait_for_item(Program& program) {
        std::optional<std::string> name;
        EXPECT_TRUE(wait_until([&] { return (name = host_.item_name(program.pid())).has_value(); }, 30s))
            << program.standard_error();
        // The menu is exported just after the icon.
        EXPECT_TRUE(wait_until([&] { return name && host_.menu(*name).size() == 8; }, 10s)) << host_.last_error;
        return name.value_or("");
    }

    fs::path settings_file() const { return root_ / "config" / "com.brask.launcher" / "settings.json"; }
    fs::path opened_list() const { return root_ / "opened.txt"; }

    brask::testing::TempDir temp_{"brask-tray-e2e"};
    const fs::path root_ = temp_.path();
    std::map<std::string, std::string> env_ = brask::testing::private_user_folders(root_);
    TrayHost host_;
    Screen screen_;
};

TEST_F(TrayE2e, FirstRunShowsTheTrayUncheckedAndClosingTheWindowEndsTheProgram) {
    Watcher watcher(host_.bus());
    fs::path program_path = program_copy("first", BRASK_LAUNCHER);
    Program program(program_path, {}, program_path.parent_path(), env_);
    const std::string item = wait_for_item(program);
    ASSERT_FALSE(item.empty());

    // The icon offers itself to the tray host under its bus name.
    EXPECT_TRUE(wait_until([&] { return !watcher.registered.empty(); }, 10s));
    EXPECT_EQ(watcher.registered, std::vector<std::string>{item});

    GVariant* tooltip = host_.item_property(item, "ToolTip");
    ASSERT_NE(tooltip, nullptr) << host_.last_error;
    const gchar* title = nullptr;
    g_variant_get_child(tooltip, 2, "&s", &title);
    EXPECT_STREQ(title, "Brask");
    g_variant_unref(tooltip);

    GVariant* is_menu = host_.item_property(item, "ItemIsMenu");
    ASSERT_NE(is_menu, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click must not open the menu";
    g_variant_unref(is_menu);

    // The program's icon, as ARGB in network byte order, as often as a host asks.
    for (int read = 0; read < 2; ++read) {
        GVariant* pixmaps = host_.item_property(item, "IconPixmap");
        ASSERT_NE(pixmaps, nullptr);
        ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
        gint width = 0, height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 32);
        gsize size = 0;
        const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        auto rgba = brask::config::app_icon().rgba;
        ASSERT_EQ(size, rgba.size());
        for (std::size_t pixel = 0; pixel < 32 * 32; ++pixel) {
            const std::uint8_t expected[4] = {rgba[pixel * 4 + 3], rgba[pixel * 4], rgba[pixel * 4 + 1],
                                              rgba[pixel * 4 + 2]};
            ASSERT_EQ(std::memcmp(argb + pixel * 4, expected, 4), 0) << "pixel " << pixel;
        }
        g_variant_unref(bytes);
        g_variant_unref(pixmaps);
    }

    std::vector<std::string> layout;
    for (const MenuEntry& entry : host_.menu(item))
        layout.push_back(entry.type == "separator" ? "-" : entry.label + (entry.toggle_state == 0   ? " [ ]"
                                                                          : entry.toggle_state == 1 ? " [x]"
                                                                                                    : ""));
    EXPECT_EQ(layout, (std::vector<std::string>{"Show launcher", "Play", "Open install folder", "Open logs folder",
                                                "-", "Close to tray [ ]", "-", "Quit"}));

    // The splash page hands over to the main window; closing that ends the run.
    Window main = 0;
    ASSERT_TRUE(wait_until([&] { return screen_.viewable(main = screen_.main_window()); }, 30s));
    ASSERT_TRUE(wait_until([&] { return screen_.find(150, 150) == 0; }, 10s)) << "the splash window stays";
    screen_.request_close(main);
    EXPECT_EQ(program.wait_for_exit(15s, kServeBus), std::optional<int>(0)) << program.standard_error();
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(TrayE2e, WithoutASessionBusTheProgramStopsAtSetUp) {
    env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root_ / "no-bus").string();
    fs::path program_path = program_copy("no-bus", BRASK_LAUNCHER);
    Program program(program_path, {}, program_path.parent_path(), env_);
    EXPECT_EQ(program.wait_for_exit(30s, kServeBus), std::optional<int>(101));
    EXPECT_NE(program.standard_error().find("Failed to setup app: cannot reach the session bus: "), std::string::npos)
        << program.standard_error();
}

TEST_F(TrayE2e, CloseToTrayHidesTheWindowAndTheTrayBringsItBack) {
    Watcher watcher(host_.bus());
    fs::path program_path = program_copy("program", BRASK_LAUNCHER);
    Program program(program_path, {}, program_path.parent_path(), env_);
    const std::string item = wait_for_item(program);
    ASSERT_FALSE(item.empty());
    Window main = 0;
    ASSERT_TRUE(wait_until([&] { return screen_.viewable(main = screen_.main_window()); }, 30s));
    ASSERT_TRUE(wait_until([&] { return screen_.find(150, 150) == 0; }, 10s));

    // One click on "Close to tray": checked, stored, and closing now hides.
    ASSERT_TRUE(host_.click(item, "Close to tray")) << host_.last_error;
    EXPECT_TRUE(wait_until([&] { return host_.mark(item, "Close to tray") == 1; }, 5s));
    EXPECT_TRUE(wait_until([&] { return read_file(settings_file()) == kTrueFile; }, 5s)) << read_file(settings_file());
    ASSERT_TRUE(wait_until([&] { return !watcher.registered.empty(); }, 10s));
    screen_.request_close(main);
    ASSERT_TRUE(wait_until([&] { return !screen_.viewable(main); }, 5s));
    EXPECT_TRUE(stays([&] { return program.running(); }, 1s));

    // A second start while the window is hidden leaves it hidden.
    fs::path second_path = program_copy("second", BRASK_LAUNCHER);
    Program second(second_path, {}, second_path.parent_path(), env_);
    EXPECT_EQ(second.wait_for_exit(15s, kServeBus), std::optional<int>(0)) << second.standard_error();
    EXPECT_TRUE(stays([&] { return !screen_.viewable(main); }, 1s));

    // A left click on the icon shows the window and gives it the focus.
    Window other = screen_.cover();
    ASSERT_TRUE(host_.activate(item)) << host_.last_error;
    EXPECT_TRUE(wait_until([&] { return screen_.viewable(main) && screen_.has_focus(main); }, 5s));
    EXPECT_TRUE(screen_.above(main, other));

    // A second start while the window is visible but behind another brings it to the front.
    screen_.cover();
    ASSERT_TRUE(screen_.above(other, main));
    Program third(second_path, {}, second_path.parent_path(), env_);
    EXPECT_EQ(third.wait_for_exit(15s, kServeBus), std::optional<int>(0)) << third.standard_error();
    EXPECT_TRUE(wait_until([&] { return screen_.has_focus(main) && screen_.above(main, other); }, 5s));

    // The two folder entries hand the installation folder and the user log folder
    // to the desktop's folder handler (which gets local folders as paths).
    ASSERT_TRUE(host_.click(item, "Open install folder"));
    ASSERT_TRUE(wait_until([&] { return line_count(opened_list()) == 1; }, 10s));
    ASSERT_TRUE(host_.click(item, "Open logs folder"));
    ASSERT_TRUE(wait_until([&] { return line_count(opened_list()) == 2; }, 10s));
    EXPECT_EQ(read_file(opened_list()), (program_path.parent_path() / "app").string() + "\n" +
                                            (root_ / "data" / "com.brask.launcher" / "logs").string() + "\n");

    // A second click unchecks and stores false; a third sets the choice again,
    // and "Quit" still ends the program.
    ASSERT_TRUE(host_.click(item, "Close to tray"));
    EXPECT_TRUE(wait_until([&] { return host_.mark(item, "Close to tray") == 0; }, 5s));
    EXPECT_TRUE(wait_until([&] { return read_file(settings_file()) == kFalseFile; }, 5s)) << read_file(settings_file());
    ASSERT_TRUE(host_.click(item, "Close to tray"));
    EXPECT_TRUE(wait_until([&] { return read_file(settings_file()) == kTrueFile; }, 5s));
    ASSERT_TRUE(host_.click(item, "Quit"));
    EXPECT_EQ(program.wait_for_exit(15s, kServeBus), std::optional<int>(0)) << program.standard_error();
}

// With the choice stored but no tray host to show the icon, hiding the window would
// leave no way back to it: the close goes ahead.
TEST_F(TrayE2e, WithoutATrayHostClosingEndsTheProgramDespiteTheChoice) {
    write_file(settings_file(), kTrueFile);
    fs::path program_path = program_copy("hostless", BRASK_LAUNCHER);
    Program program(program_path, {}, program_path.parent_path(), env_);
    const std::string item = wait_for_item(program);
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(host_.mark(item, "Close to tray"), 1);
    Window main = 0;
    ASSERT_TRUE(wait_until([&] { return screen_.viewable(main = screen_.main_window()); }, 30s));

    screen_.request_close(main);
    EXPECT_EQ(program.wait_for_exit(15s, kServeBus), std::optional<int>(0)) << program.standard_error();
    EXPECT_NE(read_file(program_path.parent_path() / "logs" / "brask.log")
                  .find("[WARN] No tray host shows the tray icon: the window closes instead of hiding"),
              std::string::npos);
}

// The test page set's program with the choice stored by an earlier run, shown
// and its page loaded, its icon taken by a tray host.
class TestAppE2e : public TrayE2e {
protected:
    void start() {
        write_file(settings_file(), kTrueFile);
        watcher_ = std::make_unique<Watcher>(host_.bus());
        program_ = std::make_unique<Program>(BRASK_TRAY_TEST_APP, std::vector<std::string>{folder().string()}, root_,
                                             env_);
        item_ = wait_for_item(*program_);
        ASSERT_FALSE(item_.empty());
        EXPECT_EQ(host_.mark(item_, "Close to tray"), 1);
        ASSERT_TRUE(wait_until([&] { return !watcher_->registered.empty(); }, 10s));
        ASSERT_TRUE(wait_until([&] { return screen_.viewable(main_ = screen_.main_window()); }, 30s));
        ASSERT_TRUE(wait_until([&] { return page_log().find("RESULT ready") != std::string::npos; }, 30s));
    }

    fs::path folder() const { return root_ / "test-app"; }
    std::string page_log() const { return read_file(folder() / "logs" / "brask.log"); }

    std::unique_ptr<Watcher> watcher_;
    std::unique_ptr<Program> program_;
    std::string item_;
    Window main_ = 0;
};

TEST_F(TestAppE2e, ThePagesCloseButtonHidesAndTheProgramsOwnMenuQuits) {
    start();
    ASSERT_FALSE(HasFatalFailure());

    // With the choice set, the page's own close button hides the window.
    screen_.click(main_, 0.25, 0.5);
    EXPECT_TRUE(wait_until([&] { return !screen_.viewable(main_); }, 10s)) << page_log();
    EXPECT_TRUE(wait_until([&] { return page_log().find("RESULT close {\"ok\":null}") != std::string::npos; }, 5s))
        << page_log();
    EXPECT_TRUE(program_->running());
    ASSERT_TRUE(host_.activate(item_));
    EXPECT_TRUE(wait_until([&] { return screen_.viewable(main_); }, 5s));

    // A host that asks the icon to open its own menu: the program shows it, and
    // "Quit", its last entry, ends the program with the choice set.
    ASSERT_TRUE(host_.item_method(item_, "ContextMenu", g_variant_new("(ii)", 100, 120)));
    std::optional<XWindowAttributes> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = screen_.popup()).has_value(); }, 5s));
    EXPECT_EQ(menu->x, 100);
    EXPECT_EQ(menu->y, 120);
    screen_.click_at(menu->x + menu->width / 2, menu->y + menu->height - 12);
    EXPECT_EQ(program_->wait_for_exit(15s, kServeBus), std::optional<int>(0)) << program_->standard_error();
}

TEST_F(TestAppE2e, TrayPlayStartsTheGameBesideThePagesLaunch) {
    // A game that records each start and stays.
    const fs::path starts = root_ / "game-starts.txt";
    write_file(folder() / "app" / "Brask.exe", "#!/bin/sh\necho $$ >> '" + starts.string() + "'\nexec sleep 30\n");
    fs::permissions(folder() / "app" / "Brask.exe", fs::perms::owner_all);
    struct EndGames {
        fs::path starts;
        ~EndGames() {
            std::istringstream pids(read_file(starts));
            for (pid_t pid; pids >> pid;) ::kill(pid, SIGTERM);
        }
    } end_games{starts};
    start();
    ASSERT_FALSE(HasFatalFailure());

    // The page's play button starts a launch that watches the game for five
    // seconds; "Play" in the tray meanwhile starts the game a second time.
    screen_.click(main_, 0.75, 0.5);
    ASSERT_TRUE(wait_until([&] { return line_count(starts) == 1; }, 10s)) << page_log();
    ASSERT_TRUE(host_.click(item_, "Play"));
    EXPECT_TRUE(wait_until([&] { return line_count(starts) == 2; }, 10s));
    EXPECT_EQ(page_log().find("RESULT launch "), std::string::npos) << "the page's launch had already ended";
    EXPECT_TRUE(wait_until([&] { return page_log().find("RESULT launch {\"ok\"") != std::string::npos; }, 15s))
        << page_log();
    ASSERT_TRUE(host_.click(item_, "Quit"));
    EXPECT_EQ(program_->wait_for_exit(15s, kServeBus), std::optional<int>(0)) << program_->standard_error();
}

}  // namespace
