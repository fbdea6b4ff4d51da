/*
 * Hands an address to the default program asynchronously and reports the outcome once, through a
 * heap copy of `done`.
 */
#include "desktop/open_uri.hpp"

#include <gio/gio.h>

#include <memory>

namespace brask::desktop {

void open_uri(const std::string& uri, std::function<void(Status)> done) {
    // The callback's unique_ptr takes ownership and frees it after `done` has run.
    auto* pending = new std::function<void(Status)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
            GError* error = nullptr;
            Status outcome;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                // A failure that gives no GError is reported as "unknown error".
                outcome = fail(error ? error->message : "unknown error");
                g_clear_error(&error);
            }
            if (*done) (*done)(std::move(outcome));
        },
        pending);
}

}  // namespace brask::desktop
