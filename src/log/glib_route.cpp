/*
 * Installs a GLib structured log writer that feeds GLib messages into the facility. The domain
 * becomes a target through a fixed table or a lower-cased fallback, and the level flags become a
 * Level. Until the gate opens, messages go to GLib's default writer. Afterwards, GLib's own drop
 * rule for debug and info is applied first, and then the facility's filter.
 */
#include "log/glib_route.hpp"

#include "log/filter.hpp"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace brask::log {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kDomainTargets{{
    {"Gtk", kWindowing},
    {"Gdk", "gtk::gdk"},
    {"GdkPixbuf", "gtk::gdk_pixbuf"},
    {"WebKit", kWebView},
    {"JavaScriptCore", "webkit::javascriptcore"},
    {"libsoup", kHttpProtocol},
    {"GLib-Net", kHttpUtility},
    {"GLib", kGlib},
    {"GLib-GIO", "glib::gio"},
    {"GLib-GObject", "glib::gobject"},
    {"GModule", "glib::gmodule"},
}};

std::string_view field_text(const GLogField& field) {
    if (!field.value) return {};
    const auto* text = static_cast<const char*>(field.value);
    // A negative length marks a NUL-terminated string, as GLib's structured fields define it.
    return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_glib_message(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer data) {
    // Before install, GLib's own writer keeps the message visible on stderr.
    if (!gate_passes(Level::Error)) return g_log_writer_default(flags, fields, count, data);
    std::string domain;
    const char* domain_text = nullptr;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
            // The domain is copied so that domain_text is a terminated C string even when the
            // field's length excludes a terminator.
            domain = field_text(fields[i]);
            domain_text = domain.c_str();
        } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
            message = field_text(fields[i]);
        }
    }
    // This applies GLib's own suppression of debug and info messages for domains not named in
    // G_MESSAGES_DEBUG.
    if (g_log_writer_default_would_drop(flags, domain_text)) return G_LOG_WRITER_HANDLED;
    const Level level = glib_level(flags);
    const std::string target = glib_target(domain_text);
    if (enabled(level, target)) write(level, target, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::string glib_target(const char* domain) {
    // A null or empty domain maps to "glib".
    if (!domain || !*domain) return std::string(kGlib);
    for (const auto& [name, target] : kDomainTargets)
        if (name == domain) return std::string(target);
    // Another library: its domain in lower case, "-" read as a level below.
    std::string target;
    for (const char* c = domain; *c; ++c) {
        // For example, "Foo-Bar" becomes "foo::bar", one level below "foo".
        if (*c == '-') target += "::";
        else target += g_ascii_tolower(*c);
    }
    return target;
}

Level glib_level(GLogLevelFlags flags) {
    // Checked from most to least severe, so a set of flags mixing several bits takes the highest
    // severity.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
    if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
    return Level::Debug;
}

void route_glib_messages() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls harmless.
    std::call_once(once, [] { g_log_set_writer_func(write_glib_message, nullptr, nullptr); });
}

}  // namespace brask::log
