#pragma once
// The compound document library (and GLib beneath it) reports what it meets in a
// damaged document through GLib's log: warnings such as "Unable to get child[1] for
// infile '?' because : insufficient blocks" on standard error, in the default domain
// as well as its own. The engine reports failures as its own errors and has no log, so
// while the storage layer calls into the library those messages are dropped. Outside
// these calls GLib's log is left as it was.
namespace quorvane::xls {

/// Drops GLib log messages (below fatal errors) of the library's domains and the
/// default domain for as long as it lives. Nests; single-threaded like the engine.
class LibraryLogMute {
public:
    LibraryLogMute();
    ~LibraryLogMute();
    LibraryLogMute(const LibraryLogMute&) = delete;
    LibraryLogMute& operator=(const LibraryLogMute&) = delete;
};

} // namespace quorvane::xls
