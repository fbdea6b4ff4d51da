#pragma once
// The desktop shell: GTK windows hosting WebKit pages, the page set served from
// memory, the page bridge and the shell's own page operations. `run_shell` owns
// the event loop; the rest of the program reaches the shell through the `App`
// handle (windows by label, events to pages, quitting).
#include "common/emit_event.hpp"
#include "common/result.hpp"
#include "desktop/single_instance.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::desktop {

struct App;

// The address scheme and host the pages are served under: brask://localhost/<path>.
inline constexpr std::string_view kPageScheme = "brask";
inline constexpr std::string_view kPageOrigin = "brask://localhost";

// True for an address under kPageOrigin.
bool is_page_address(std::string_view address);

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// One window the shell creates (hidden) at start.
struct WindowSpec {
    std::string label;
    std::string page;   // path within the page set
    std::string title;  // empty: the product name
    int width = 0;      // logical pixels
    int height = 0;
    Rgba background;
    bool visible = false;  // shown when created
    bool decorations = false;
    bool center = true;
    bool resizable = false;
};

// A 32-bit RGBA picture the program holds (not copied).
struct Icon {
    const std::uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
};

// What the page set answers for one path.
struct PageResponse {
    std::string body;
    std::string content_type;
    std::string security_policy;  // the policy header; empty: none
};

struct ShellConfig {
    std::string product_name;
    std::string identifier;  // names the page storage folder
    std::vector<std::string> args;  // the program's command line, for a restart
    std::vector<WindowSpec> windows;
    std::optional<Icon> icon;
    std::vector<std::string> page_scripts;  // put into every page at document start
    std::function<std::optional<PageResponse>(std::string_view path)> serve_page;
    // Whether the page of window `label` (served from our own page set when
    // `local`) may call the shell operation `operation`.
    std::function<bool(std::string_view operation, std::string_view label, bool local)> operation_allowed;
    // Whether a link may be handed to the desktop's default handler.
    std::function<bool(std::string_view url)> link_allowed;
};

// Settles one page call: a JSON text on success, the error text on failure.
// May be called from any thread, at most once.
using Responder = std::function<void(Result<std::string>)>;

enum class CloseAction { Close, Keep };

struct ShellHooks {
    // Runs once the windows exist (hidden); an error stops the program.
    std::function<Status(App&)> setup;
    // A window was asked to close (by the system or by its page).
    std::function<CloseAction(App&, std::string_view label)> close_requested;
    // Another start of the program handed over to this one.
    std::function<void(App&, SecondStart)> second_start;
    // A page called a program command (any name without the "plugin:" prefix).
    // Answers through the responder and returns true, or returns false when no
    // command bears the name.
    std::function<bool(App&, std::string_view name, Responder)> command;
};

// Builds the shell and runs its event loop on this thread until the program
// quits; the answer is the exit status. Fails when the shell cannot be built
// (no display). A failing set-up hook stops the program itself.
Result<int> run_shell(ShellConfig config, ShellHooks hooks, InstanceGuard* guard);

// --- Operations on the running shell; the event-loop thread only, unless noted.

// Fail with an error text when no window bears the label.
Status show_window(App& app, std::string_view label);
Status hide_window(App& app, std::string_view label);
Status minimize_window(App& app, std::string_view label);
Status unminimize_window(App& app, std::string_view label);
// Gives the keyboard focus to a visible window; neither shows nor restores it.
Status focus_window(App& app, std::string_view label);
// The same right after `unminimize_window`: the window manager restores the window
// later, so its minimised state is not looked at.
Status focus_restored_window(App& app, std::string_view label);
Status toggle_maximize_window(App& app, std::string_view label);
Status start_dragging_window(App& app, std::string_view label);
// A close request: the close hook may keep the window.
Status request_close_window(App& app, std::string_view label);
bool has_window(const App& app, std::string_view label);

// Sends an event with a JSON payload to every page listening for it.
// Any thread.
void emit_event(App& app, std::string event, std::string payload_json);

// emit_event for `app` in the form the subsystems take. Any thread.
EmitEvent event_emitter(App& app);

// The program's command line as it was started (the program path first).
const std::vector<std::string>& program_args(const App& app);

// Ends the event loop; `run_shell` then answers `code`. Any thread.
void quit(App& app, int code);

// Stops the program as a failing set-up hook does, for set-up work that ends
// after the hook returned: the reason on standard error, then exit status 101.
void fail_setup(App& app, std::string_view reason);

// Runs `work` on the event-loop thread (at once when called there).
void run_on_main_thread(std::function<void()> work);

}  // namespace brask::desktop
