#include "desktop/page_interface.hpp"

namespace brask::desktop {

std::string_view page_interface_script() {
    // page_interface.js, as the build reads it.
    static constexpr std::string_view script =
#include "desktop/page_interface_js.inc"
        ;
    return script;
}

}  // namespace brask::desktop
