#pragma once
// What the fuzz targets of the other kinds' readers do with one input, shared with the
// test that replays their regression inputs.
//
// A mutated zip archive fails its checksums long before its XML is reached, so an input
// that does not start as a zip archive is taken as a list of parts instead: a name, a
// NUL, the part's bytes, a NUL, and so on; the target packs them into a zip archive of
// its own (stored, not deflated) and reads that. The .xlsx target gives the list the
// content types part when it lacks one, the .ods target its mime type, so that each
// reaches its reader. The CSV target reads the input as it is.
//
// The reader must answer or throw one of the engine's errors (quorvane::Error); anything
// else (a crash, a sanitizer report, a hang) is a fault.
#include "read_input.h"
#include "xls/errors.h"
#include "xls/kinds/readers.h"
#include "xls/kinds/zip.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::xls::fuzz {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline Parts partsOf(const std::uint8_t* data, std::size_t size)
{
    Parts parts;
    std::size_t at = 0;
    auto field = [&] {
        std::size_t end = at;
        while (end < size && data[end] != 0)
            ++end;
        std::string s(reinterpret_cast<const char*>(data) + at, end - at);
        at = end < size ? end + 1 : size;
        return s;
    };
    while (at < size && parts.size() < 64) {
        std::string name = field();
        std::string content = field();
        if (!name.empty())
            parts.emplace_back(std::move(name), std::move(content));
    }
    return parts;
}

/// A zip archive of the parts, stored; empty when libzip refuses a name.
inline std::vector<std::uint8_t> zipOf(const Parts& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return {};
    zip_source_keep(buffer);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    std::vector<std::uint8_t> out;
    if (z) {
        for (const auto& [name, content] : parts) {
            zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
            const zip_int64_t index = s ? zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE) : -1;
            if (index < 0) {
                zip_source_free(s);
                continue;
            }
            zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (zip_close(z) != 0)
            zip_discard(z);
        else if (zip_source_open(buffer) == 0) {
            zip_source_seek(buffer, 0, SEEK_END);
            const zip_int64_t n = zip_source_tell(buffer);
            zip_source_seek(buffer, 0, SEEK_SET);
            if (n > 0) {
                out.resize(static_cast<std::size_t>(n));
                if (zip_source_read(buffer, out.data(), out.size()) != n)
                    out.clear();
            }
            zip_source_close(buffer);
        }
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

enum class PackageKind { Xlsx, Ods };

/// Reads one untrusted input as an .xlsx or .ods package; throws only quorvane::Error.
inline void readPackageInput(const std::uint8_t* data, std::size_t size, PackageKind kind)
{
    std::vector<std::uint8_t> bytes;
    if (kinds::ZipArchive::hasSignature(data, size)) {
        bytes.assign(data, data + size);
    } else {
        Parts parts = partsOf(data, size);
        const char* marker = kind == PackageKind::Xlsx ? "[Content_Types].xml" : "mimetype";
        bool marked = false;
        for (const auto& p : parts)
            marked = marked || p.first == marker;
        if (!marked)
            parts.insert(parts.begin(), {marker, kind == PackageKind::Xlsx
                                                     ? std::string("<Types/>")
                                                     : std::string("application/vnd.oasis.opendocument.spreadsheet")});
        bytes = zipOf(parts);
        if (bytes.empty())
            return;
    }
    TWorkbook book;
    kinds::readWorkbook(std::move(bytes), "fuzz", book);
    queryAll(book);
}

/// Reads one untrusted input as a CSV file; throws only quorvane::Error.
inline void readCsvInput(const std::uint8_t* data, std::size_t size)
{
    TWorkbook book;
    kinds::readCsv(ByteSpan(data, size), "fuzz.csv", book);
    queryAll(book);
}

} // namespace quorvane::xls::fuzz
