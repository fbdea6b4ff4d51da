#pragma once
// What a tray menu entry holds: its dbusmenu item, shared by every copy of the entry.
#include "desktop/tray.hpp"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

namespace brask::desktop {

struct TrayMenuEntry::Data {
    enum class Kind { Item, Check, Separator };

    Data(Kind kind, std::string id, std::string text);
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    Kind kind;
    std::string id;
    std::string text;
    DbusmenuMenuitem* item;  // owned reference
};

}  // namespace brask::desktop
