#pragma once
// The views show our own pages only. A page that asks to go anywhere else, in
// its own view or in a new window, has the address opened in the user's default
// program when the shell's link rule admits it (web, mail and telephone
// addresses), and stays where it is either way.
#include "desktop/app.hpp"

#include <functional>
#include <string_view>

namespace brask::desktop {

enum class NavigationVerdict {
    Load,         // an address of our own page set, in the page's own view
    OpenOutside,  // left to the user's default program
    Refuse,
};

NavigationVerdict navigation_verdict(std::string_view address, bool new_window,
                                     const std::function<bool(std::string_view)>& link_allowed);

// Applies the verdict to every navigation and new-window request of the window's view.
void attach_navigation_policy(WindowEntry& entry);

}  // namespace brask::desktop
