/*
 * Tells a workbook's kind from its bytes and sends the bytes to the matching reader. Both
 * workbookKind and readWorkbook test a zip package for the OpenDocument mime type before the
 * Office Open XML part names, and fall back to the text probe. Only workbookKind also checks for a
 * compound document, ahead of everything else.
 */
#include "xls/kinds/readers.h"

#include "xls/kinds/zip.h"

#include "xls/errors.h"
#include "xls/messages.h"
#include "xls/storage.h"

namespace quorvane::xls::kinds {

namespace {

// How much of a file is looked at to tell text from binary data.
constexpr std::size_t TextProbe = 65536;

bool looksLikeText(ByteSpan b) noexcept
{
    if (b.empty())
        return false;
    if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return true; // UTF-16 with its byte-order mark
    // The UTF-8 mark is skipped, so a "<" right after it is still seen as the first printable
    // byte.
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        b = b.subspan(3);
    bool first = true;
    for (std::size_t i = 0; i < std::min(b.size(), TextProbe); ++i) {
        const std::uint8_t c = b[i];
        // Tab, line feed, form feed and carriage return; the end-of-file mark old
        // programs leave (0x1A).
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1A)
            return false;
        // Leading spaces and allowed control bytes are passed over; only the first byte above a
        // space is tested for "<", and bytes from 0x80 up count as text.
        if (first && c > 0x20) {
            if (c == '<')
                return false;
            first = false;
        }
    }
    return true;
}

bool isOoxmlPackage(ZipArchive& zip)
{
    return zip.has("_rels/.rels") || zip.has("[Content_Types].xml") || zip.has("xl/workbook.xml");
}

} // namespace

WorkbookKind workbookKind(ByteSpan bytes)
{
    if (hasCompoundSignature(bytes.data(), bytes.size()))
        return WorkbookKind::Xls;
    if (ZipArchive::hasSignature(bytes.data(), bytes.size())) {
        try {
            ZipArchive zip(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {});
            if (isOdsPackage(zip))
                return WorkbookKind::Ods;
            return isOoxmlPackage(zip) ? WorkbookKind::Xlsx : WorkbookKind::Unknown;
        } catch (const Error&) {
            return WorkbookKind::Unknown;
        }
    }
    return looksLikeText(bytes) ? WorkbookKind::Csv : WorkbookKind::Unknown;
}

void readWorkbook(std::vector<std::uint8_t> bytes, const std::string& path, TWorkbook& book)
{
    const auto invalid = [&] { return StorageError(formatMessage(msg::FileInvalid, path.c_str())); };
    try {
        if (ZipArchive::hasSignature(bytes.data(), bytes.size())) {
            ZipArchive zip(std::move(bytes), path);
            if (isOdsPackage(zip))
                readOds(zip, book);
            else if (isOoxmlPackage(zip))
                readXlsx(zip, book);
            else
                throw invalid();
        } else if (looksLikeText(bytes)) {
            readCsv(bytes, path, book);
        } else {
            throw invalid();
        }
    } catch (...) {
        // Clearing before rethrowing means a failed read never leaves part of a workbook behind.
        book.clear();
        throw;
    }
}

} // namespace quorvane::xls::kinds
