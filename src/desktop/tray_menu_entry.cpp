/*
 * Builds tray menu entries of three kinds around one dbusmenu item, which every copy of an entry
 * shares through a shared pointer to Data. The factories set the label and toggle type once, at
 * construction. checked and set_checked then read and write the item's toggle state, which only
 * check entries carry.
 */
#include "desktop/tray_menu_entry.hpp"

namespace brask::desktop {

TrayMenuEntry::Data::Data(Kind kind, std::string id, std::string text)
    : kind(kind), id(std::move(id)), text(std::move(text)), item(dbusmenu_menuitem_new()) {
    // A separator gets only its type, with no label or toggle, so its empty id and text go unused.
    if (kind == Kind::Separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return;
    }
    // The label comes from the member, because the parameter named text has already been moved
    // from.
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, this->text.c_str());
    if (kind == Kind::Check)
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
}

// Drops the reference that dbusmenu_menuitem_new returned when the last copy of the entry goes.
TrayMenuEntry::Data::~Data() { g_object_unref(item); }

TrayMenuEntry TrayMenuEntry::item(std::string id, std::string text) {
    return TrayMenuEntry(std::make_shared<Data>(Data::Kind::Item, std::move(id), std::move(text)));
}

TrayMenuEntry TrayMenuEntry::check(std::string id, std::string text, bool checked) {
    // The toggle state is written after construction. set_checked cannot fail on a Check entry, so
    // its Status is ignored.
    TrayMenuEntry entry(std::make_shared<Data>(Data::Kind::Check, std::move(id), std::move(text)));
    (void)entry.set_checked(checked);
    return entry;
}

TrayMenuEntry TrayMenuEntry::separator() { return TrayMenuEntry(std::make_shared<Data>(Data::Kind::Separator, "", "")); }

std::optional<bool> TrayMenuEntry::checked() const {
    // Both a non-check entry and a check entry whose state was never written give nullopt rather
    // than false.
    if (data_->kind != Data::Kind::Check ||
        !dbusmenu_menuitem_property_exist(data_->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE))
        return std::nullopt;
    return dbusmenu_menuitem_property_get_int(data_->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
           DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
}

Status TrayMenuEntry::set_checked(bool checked) const {
    if (data_->kind != Data::Kind::Check) return fail("not a check item");
    dbusmenu_menuitem_property_set_int(
        data_->item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
        checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    return {};
}

}  // namespace brask::desktop
