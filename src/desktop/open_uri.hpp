#pragma once
// Handing an address to the desktop's default program for it, without waiting.
#include "common/result.hpp"

#include <functional>
#include <string>

namespace brask::desktop {

// Starts opening `uri` (web, mail, telephone or file address) in the user's
// default program and returns at once; `done` gets the outcome (nothing, or the
// error text) on the calling thread's main loop, the event loop's for the GTK
// thread.
void open_uri(const std::string& uri, std::function<void(Status)> done);

}  // namespace brask::desktop
