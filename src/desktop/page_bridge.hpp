#pragma once
// The page bridge: calls from a page's `__BRASK__.invoke` arrive here as script
// messages with a reply. Names beginning with "plugin:" are the shell's own
// operations, checked against the permission set; every other name goes to the
// program's command handler.
#include "desktop/app.hpp"

#include <nlohmann/json.hpp>

namespace brask::desktop {

void attach_bridge(WindowEntry& entry, WebKitUserContentManager* manager);

// Routes one call of the document named `page` in `caller`. Arguments that cannot
// be read fail an operation with their reason; a command takes none.
void dispatch_page_call(WindowEntry& caller, std::string_view page, const std::string& name,
                        const Result<nlohmann::json>& args, Responder respond);

}  // namespace brask::desktop
