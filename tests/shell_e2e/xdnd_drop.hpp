#pragma once
// Dropping a link or file on a window of the X server of $DISPLAY, the way a file
// manager or a browser does (the XDND protocol, with the source played here).
#include <string>

namespace brask::testing {

// Drags `uri` (offered as text/uri-list) over the window `window` (an X id such as
// "0x200079") at (x, y) of the screen and drops it there. True once the window has
// reported the drop finished, whether or not it took it.
bool drop_uri(const std::string& window, int x, int y, const std::string& uri);

}  // namespace brask::testing
