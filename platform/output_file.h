#pragma once
// Output files (exported workbooks, saved charts): the one way the program puts a file
// of its own at a path the user chose. The new content is written to a temporary file
// beside the target, synced, and then takes the target's name in one step, so that the
// path names at every moment either the former file or the complete new one, whatever
// happens meanwhile (a kill, a full disk, a failed write). Nothing is ever moved aside
// first. A folder, and a file the user may not write, are never replaced.
//
// Temporary files are named "<target>.quorvane-tmp-<pid>-XXXXXX". One left behind by a
// killed process is removed by the next write to the same target (once its process is
// gone), so nothing accumulates beside a file that is exported again and again.
#include "platform/errors.h"

#include <cstdint>
#include <span>
#include <string>

namespace quorvane::output {

/// Why an output file was not written; the target is as it was before.
class OutputFileError : public Error {
public:
    enum class Kind {
        Kept,         ///< something is at the target and may not be replaced
        CannotCreate, ///< no temporary file could be made beside the target
        WriteFailed,  ///< the content could not be written or synced (a full disk)
    };
    OutputFileError(Kind kind, const std::string& path, const std::string& reason);
    Kind kind() const noexcept { return kind_; }
    /// The system's reason (strerror text); empty for Kept.
    const std::string& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    std::string reason_;
};

/// What to do with something already at the target.
enum class Existing {
    Keep,    ///< never replace it: the write fails with Kind::Kept
    Replace, ///< replace it when mayReplace allows, else fail with Kind::Kept
};

/// True when something (a file, a folder, a link) is at `path`.
bool exists(const std::string& path) noexcept;

/// True when the file at `path` may be replaced by a new one: it is no folder (nor a
/// link to one), it has a write permission that the user holds, and its folder may be
/// written. A file whose write permissions are all cleared ("read-only") is kept even
/// for a user who could override them.
bool mayReplace(const std::string& path) noexcept;

/// Puts `bytes` at `path` as described above. Throws OutputFileError.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, Existing existing);

/// Removes what killed writes to `path` left beside it: temporary files of processes
/// that have ended, and former files that an earlier version of the program moved aside
/// ("<target>.quorvane-old-<pid>") — put back when the target is missing, since it is
/// then the only copy of the user's file, removed otherwise. Never fails.
void removeStaleFiles(const std::string& path) noexcept;

} // namespace quorvane::output
