#pragma once
// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), asked without waiting: a service that is
// slow or never answers holds up nothing but the answer itself.
#include "common/result.hpp"

#include <functional>
#include <string>

namespace brask::desktop {

struct Notification {
    std::string app_name;
    std::string title;
    std::string body;  // may be empty
};

// Sends the notification and returns at once; `done` gets the outcome (nothing,
// or the error text) on the calling thread's main loop when the service has
// answered, or when the bus gives up on it.
void show_notification(const Notification& notification, std::function<void(Status)> done);

}  // namespace brask::desktop
