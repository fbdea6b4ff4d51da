#pragma once
// A stand-in for the desktop's notification service on the session bus: it owns
// org.freedesktop.Notifications and takes every Notify call without answering,
// until the test answers the calls it holds. Calls reach it only while this
// thread's main context is iterated (see kServeBus).
#include "support/wait.hpp"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace brask::testing {

// Waits that let this process's own bus objects take their calls.
extern const Polling kServeBus;

class SilentNotificationService {
public:
    SilentNotificationService();  // owns the name when it returns (or the test fails)
    ~SilentNotificationService();
    SilentNotificationService(const SilentNotificationService&) = delete;
    SilentNotificationService& operator=(const SilentNotificationService&) = delete;

    // Summaries of the Notify calls taken so far.
    const std::vector<std::string>& summaries() const { return summaries_; }
    // Answers every call held so far with a notification id.
    void answer_all();

private:
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint object_ = 0;
    std::vector<std::string> summaries_;
    std::vector<GDBusMethodInvocation*> held_;
};

}  // namespace brask::testing
