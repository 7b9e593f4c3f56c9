#pragma once
// The zip container of .xlsx and .ods workbooks, read with libzip from a copy of the
// file in memory (and inflated with libdeflate where a part is read whole). Parts are
// inflated within limits that a hostile file cannot move: a part may not inflate past the size
// its directory entry declares, nor past MaxPartRatio times its compressed size (once
// past MinRatioChecked bytes), nor past MaxPartSize; all the parts read from one file
// together may not pass MaxTotalInflated.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::xls::kinds {

/// A zip archive held in memory.
class ZipArchive {
public:
    static constexpr std::uint64_t MaxPartSize = std::uint64_t{2} << 30;      // 2 GiB
    static constexpr std::uint64_t MaxTotalInflated = std::uint64_t{4} << 30; // 4 GiB
    static constexpr std::uint64_t MaxPartRatio = 256;
    static constexpr std::uint64_t MinRatioChecked = std::uint64_t{16} << 20; // 16 MiB
    static constexpr std::int64_t MaxEntries = 65536;

    /// True when the bytes start as a zip archive does (a local file header, or the end
    /// record of an empty archive).
    static bool hasSignature(const std::uint8_t* data, std::size_t size) noexcept;

    /// Opens the archive in `bytes`; `path` names the file in messages. Fails with
    /// StorageError "The file "%s" is invalid" when it is no readable zip archive.
    ZipArchive(std::vector<std::uint8_t> bytes, std::string path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::string& path() const noexcept { return path_; }
    /// The name of each entry, in directory order.
    std::vector<std::string> names() const;
    /// True when a part of that name exists (letter case ignored, as part names are).
    bool has(std::string_view name) const;
    /// The size the directory declares for a part (what read() lets it inflate to at most).
    /// Fails with PartMissing when there is no such part.
    std::uint64_t declaredSize(std::string_view name) const;
    /// Inflates part `name` into `sink`, a piece at a time. Fails with "File is password
    /// protected" for an encrypted entry, PartMissing when there is no such part,
    /// ExpandsTooFar when a limit is passed, PartDamaged when libzip cannot read it.
    void read(std::string_view name, const std::function<void(const char*, std::size_t)>& sink);
    /// The whole part as bytes (for the small parts), within the same limits.
    std::vector<std::uint8_t> readAll(std::string_view name);
    /// The whole part into `out`, which has room for declaredSize(name) bytes; its size.
    /// A deflated or stored part is inflated in one piece (libdeflate) and checked against
    /// its checksum; the same limits and texts as read().
    std::size_t readInto(std::string_view name, char* out, std::size_t room);

private:
    std::size_t readFallback(std::string_view name, char* out, std::size_t room);

    struct Impl;
    std::vector<std::uint8_t> bytes_;
    std::string path_;
    std::unique_ptr<Impl> impl_;
    std::uint64_t inflated_ = 0; // bytes inflated from every part read so far
};

/// A part name of a package resolved against the folder of the part that names it:
/// "worksheets/sheet1.xml" from "xl/workbook.xml" is "xl/worksheets/sheet1.xml"; a name
/// starting with "/" is from the root; "." and ".." steps are applied.
std::string resolvePartName(std::string_view base, std::string_view target);

} // namespace quorvane::xls::kinds
