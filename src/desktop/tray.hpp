#pragma once
// The tray icon: a StatusNotifierItem on the session bus with its menu exported
// through dbusmenu. The desktop's tray host shows the icon, opens the menu on a
// right click and reports a left click as `Activate`. Everything here runs on the
// event-loop thread.
#include "common/result.hpp"
#include "desktop/shell.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::desktop {

// One entry of the tray menu. Copies refer to the same entry, so a handle kept
// elsewhere reads and sets the mark that the menu shows.
class TrayMenuEntry {
public:
    static TrayMenuEntry item(std::string id, std::string text);
    // A check item flips its own mark when clicked, before the click is reported.
    static TrayMenuEntry check(std::string id, std::string text, bool checked);
    static TrayMenuEntry separator();

    // The mark of a check item; nothing when there is none to read.
    std::optional<bool> checked() const;
    Status set_checked(bool checked) const;

    struct Data;
    const std::shared_ptr<Data>& data() const { return data_; }

private:
    explicit TrayMenuEntry(std::shared_ptr<Data> data) : data_(std::move(data)) {}
    std::shared_ptr<Data> data_;
};

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave, Scroll };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Released;
};

struct TraySpec {
    Icon icon;  // RGBA, rows from the top
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
    bool menu_on_left_click = false;
    std::function<void(std::string_view id)> on_menu;  // a clicked entry, by id
    std::function<void(const TrayIconEvent&)> on_icon;
};

// Puts the icon and its menu on the session bus, where they stay until the
// process ends, and offers them to the desktop's tray host whenever one runs.
// Nothing waits on the bus: the call returns at once, and when the session bus
// cannot be reached or the item cannot be exported, `on_failure` is called later
// on the event loop with the reason, and no icon is shown.
void show_tray(TraySpec spec, std::function<void(std::string)> on_failure);

// Whether a tray host shows the icon now, so that the user can reach it.
bool tray_icon_shown();

}  // namespace brask::desktop
