/*
 * Silences GLib logging in the domains listed in Domains while at least one LibraryLogMute is
 * alive. The depth counter makes the mutes nest: only the outermost constructor installs the drop
 * handler in each domain, and only the matching outermost destructor removes them, keeping their
 * ids in handlers in between. The state is plain globals, so constructions and destructions must
 * pair up on one thread.
 */
#include "xls/library_log.h"

#include <glib.h>

#include <array>

namespace quorvane::xls {

namespace {

// nullptr is GLib's default domain, where some of the library's messages go.
constexpr std::array<const char*, 5> Domains = {nullptr, "libgsf", "libgsf:msole", "GLib", "GLib-GObject"};

int depth = 0;
std::array<guint, Domains.size()> handlers{};

void drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

} // namespace

LibraryLogMute::LibraryLogMute()
{
    if (depth++ > 0)
        return;
    // G_LOG_LEVEL_ERROR is not in the mask, so such messages still reach GLib's own handling.
    // G_LOG_FLAG_RECURSION also covers messages logged while a handler is running.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG | G_LOG_FLAG_RECURSION);
    for (std::size_t i = 0; i < Domains.size(); ++i)
        handlers[i] = g_log_set_handler(Domains[i], levels, drop, nullptr);
}

LibraryLogMute::~LibraryLogMute()
{
    if (--depth > 0)
        return;
    for (std::size_t i = 0; i < Domains.size(); ++i)
        if (handlers[i] != 0)
            g_log_remove_handler(Domains[i], handlers[i]);
}

} // namespace quorvane::xls
