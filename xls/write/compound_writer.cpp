/*
 * Builds an OLE compound document in memory with libgsf from a tree of storage elements plus the
 * workbook record stream, then hands the finished bytes to the platform output helper for writing
 * to a file. writeElements walks storages recursively, creating and closing each child before the
 * next. The workbook stream is written last, after the other top-level elements. Closing the root
 * lays out the document, and only then are the memory sink's bytes copied out. Every libgsf
 * failure becomes a WriteError, and library logging is muted while the document is built.
 */
#include "xls/write/compound_writer.h"

#include "platform/output_file.h"
#include "xls/library_log.h"
#include "xls/messages.h"
#include "xls/write/messages.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>

#include <memory>
#include <strings.h>

namespace quorvane::xls {

namespace {

struct GObjectDeleter {
    void operator()(void* p) const noexcept
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Streams are handed to the library in pieces of this size.
constexpr std::size_t WriteChunk = 1 << 16;

void writeAll(GsfOutput* out, const std::uint8_t* p, std::size_t n)
{
    // A large stream goes out in several writes: 150000 bytes are written as 65536, 65536 and
    // 18928.
    while (n > 0) {
        const std::size_t piece = std::min(n, WriteChunk);
        if (!gsf_output_write(out, piece, p))
            throw WriteError(msg::WriteFailed);
        p += piece;
        n -= piece;
    }
}

void closeChild(GsfOutput* child)
{
    if (!gsf_output_close(child))
        throw WriteError(msg::WriteFailed);
}

bool isEmptyElement(const TXlsStorage& e) noexcept { return e.isStorage ? e.elements.empty() : e.bytes.empty(); }

void writeElements(GsfOutfile* dir, const TXlsStorageList& elements, bool topLevel)
{
    for (const TXlsStorage& e : elements) {
        // An empty stream, or a storage with no children, gets no entry in the document at all.
        if (isEmptyElement(e))
            continue;
        // Only top-level elements are skipped, and the name match ignores case, so the stream
        // passed separately is the only one under that name.
        if (topLevel && strcasecmp(e.name.c_str(), msg::WorkbookStreamName) == 0)
            continue;
        GPtr<GsfOutput> child(gsf_outfile_new_child(dir, e.name.c_str(), e.isStorage));
        if (!child)
            throw WriteError(msg::WriteFailed);
        if (e.isStorage)
            writeElements(GSF_OUTFILE(child.get()), e.elements, false);
        else
            writeAll(child.get(), e.bytes.data(), e.bytes.size());
        // The child is closed before the next sibling is created and before its parent is closed.
        closeChild(child.get());
    }
}

} // namespace

std::vector<std::uint8_t> buildCompoundDocument(const TXlsStorageList& elements, ByteSpan workbookStream)
{
    // libgsf lays the document out when the root is closed; it has no commit of its own,
    // so the document is assembled in memory and reaches the file in one piece.
    LibraryLogMute mute;
    GPtr<GsfOutput> sink(gsf_output_memory_new());
    GPtr<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (!root)
        throw WriteError(msg::WriteFailed);
    writeElements(root.get(), elements, true);
    {
        GPtr<GsfOutput> stream(gsf_outfile_new_child(root.get(), msg::WorkbookStreamName, FALSE));
        if (!stream)
            throw WriteError(msg::WriteFailed);
        writeAll(stream.get(), workbookStream.data(), workbookStream.size());
        closeChild(stream.get());
    }
    // Closing the root is the step that lays the document out into the sink.
    if (!gsf_output_close(GSF_OUTPUT(root.get())))
        throw WriteError(msg::WriteFailed);
    // The root's close may already have closed the sink, so it is closed here only if it is still
    // open.
    if (!gsf_output_is_closed(sink.get()) && !gsf_output_close(sink.get()))
        throw WriteError(msg::WriteFailed);
    auto* memory = GSF_OUTPUT_MEMORY(sink.get());
    const guint8* bytes = gsf_output_memory_get_bytes(memory);
    const gsf_off_t size = gsf_output_size(sink.get());
    if (!bytes || size <= 0)
        throw WriteError(msg::WriteFailed);
    return {bytes, bytes + size};
}

bool pathExists(const std::string& path) noexcept { return output::exists(path); }

void writeFileAtomically(const std::string& path, ByteSpan document, bool allowOverwriting)
{
    using Kind = output::OutputFileError::Kind;
    try {
        output::writeOutputFile(path, std::span<const std::uint8_t>(document.data(), document.size()),
                                allowOverwriting ? output::Existing::Replace : output::Existing::Keep);
    } catch (const output::OutputFileError& e) {
        // Kept means the file existed and overwriting was not allowed; CannotCreate falls through
        // to the message that carries the reason.
        switch (e.kind()) {
        case Kind::Kept: throw WriteError(formatMessage(msg::CantWriteFile, path.c_str()));
        case Kind::WriteFailed: throw WriteError(msg::WriteFailed);
        case Kind::CannotCreate: break;
        }
        throw WriteError(formatMessage(msg::StorageCreateFailed, path.c_str(), e.reason().c_str()));
    }
}

} // namespace quorvane::xls
