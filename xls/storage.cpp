/*
 * Opens a compound document read-only through libgsf, from a path or from bytes, and answers
 * element listings, whole-stream reads and recursive copies. When libgsf refuses a document whose
 * header is sound, readCompoundSectors loads every element into Impl::sectors. From then on
 * elements, readStream and copyElements serve that list first and otherwise walk the libgsf root.
 * Impl::containerSize bounds every stream read made through readWhole, since no stream can be
 * larger than its document. Each public operation that calls libgsf holds a LibraryLogMute while
 * it runs, and GPtr releases each child object when it goes out of scope.
 */
#include "xls/storage.h"

#include "xls/cfb_reader.h"
#include "xls/errors.h"
#include "xls/library_log.h"
#include "xls/messages.h"

#include <sys/mman.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quorvane::xls {

namespace {

// Compared with the first eight bytes of a buffer by hasCompoundSignature; a buffer shorter than
// the signature never matches.
constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A storage nested deeper than this is taken for a damaged directory.
constexpr int MaxDepth = 32;

// Lets GPtr give a libgsf object's reference back with g_object_unref; a null pointer is skipped.
struct GObjectDeleter {
    void operator()(void* p) const noexcept
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// A null name from libgsf never matches; otherwise the names compare without regard to letter
// case.
bool sameName(const char* a, const std::string& b) noexcept { return a && strcasecmp(a, b.c_str()) == 0; }

// A workbook stream of megabytes is filled page by page: asked for as huge pages where the
// system allows, it costs a few page faults instead of one every 4 KB.
void adviseHugePages(void* p, std::size_t size) noexcept
{
    // Only whole 2 MiB pages inside the buffer are advised: begin rounds up and end rounds down.
    // For p = 0x200100 and size 0x600000, begin is 0x400000 and end is 0x800000, so 4 MiB are
    // advised. A buffer that spans no aligned 2 MiB page is left alone.
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + Huge - 1) & ~(Huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(Huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reads a stream into one vector. The size is checked against `limit` first, so a negative or
// impossible size fails before anything is allocated. The data then comes in chunks of at most 64
// KiB, and any failed read throws StorageError naming the stream. An empty stream yields an empty
// vector.
std::vector<std::uint8_t> readWhole(GsfInput* input, std::size_t limit, const std::string& name)
{
    const gsf_off_t size = gsf_input_size(input);
    // A stream cannot hold more than the document it sits in.
    if (size < 0 || static_cast<std::uint64_t>(size) > limit)
        throw StorageError(formatMessage(msg::StreamDamaged, name.c_str()));
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size));
    // Advised after reserve and before resize, so the pages that resize then fills with zeros are
    // the advised ones.
    adviseHugePages(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1 << 16);
        if (!gsf_input_read(input, chunk, out.data() + done))
            throw StorageError(formatMessage(msg::StreamDamaged, name.c_str()));
        done += chunk;
    }
    return out;
}

} // namespace

bool hasCompoundSignature(const std::uint8_t* data, std::size_t size) noexcept
{
    return size >= sizeof Signature && std::memcmp(data, Signature, sizeof Signature) == 0;
}

// Holds either a libgsf root or, after a refused open, the sector reader's element list; the
// public methods test `sectors` first. For openBytes, `bytes` is what the libgsf memory input
// reads in place, so it has to stay alive as long as `root` does.
struct CompoundDocument::Impl {
    std::vector<std::uint8_t> bytes; // backing store when opened from memory
    GPtr<GsfInfile> root;
    std::size_t containerSize = 0;
    // Where the library refused a document whose header is sound and our own sector
    // reader read it: every element, read whole (bounded by the document's size).
    std::optional<TXlsStorageList> sectors;

    // Appends each child of `dir` to `out` in index order: a storage is copied recursively with
    // its elements, and a stream is read whole through readWhole. `skip` drops a stream of that
    // name only at depth 0 and never drops a storage; the recursion passes no skip. A depth beyond
    // MaxDepth throws, which ends a directory that nests too deep or loops.
    void copyInto(GsfInfile* dir, TXlsStorageList& out, const std::optional<std::string>& skip, int depth) const
    {
        if (depth > MaxDepth)
            throw StorageError(formatMessage(msg::StreamDamaged, gsf_input_name(GSF_INPUT(dir))));
        const int n = gsf_infile_num_children(dir);
        for (int i = 0; i < n; ++i) {
            const char* name = gsf_infile_name_by_index(dir, i);
            const std::string elementName = name ? name : "";
            GPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
            if (!child)
                throw StorageError(formatMessage(msg::StreamDamaged, elementName.c_str()));
            // A child counts as a storage only when libgsf gives it as an infile with a
            // non-negative child count; anything else is read as a stream.
            const bool isStorage = GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
            if (depth == 0 && skip && !isStorage && sameName(name, *skip))
                continue;
            TXlsStorage element;
            element.name = elementName;
            element.isStorage = isStorage;
            if (isStorage)
                copyInto(GSF_INFILE(child.get()), element.elements, std::nullopt, depth + 1);
            else
                element.bytes = readWhole(child.get(), containerSize, elementName);
            out.push_back(std::move(element));
        }
    }
};

CompoundDocument::CompoundDocument(std::unique_ptr<Impl> impl, std::string name)
    : impl_(std::move(impl)), name_(std::move(name))
{
}
// Defaulted here, where Impl is a complete type, as the destructor of unique_ptr<Impl> requires.
CompoundDocument::CompoundDocument(CompoundDocument&&) noexcept = default;
CompoundDocument& CompoundDocument::operator=(CompoundDocument&&) noexcept = default;
CompoundDocument::~CompoundDocument() = default;

namespace {

// The library's reason for refusing a document, or nothing when it opened it.
std::optional<std::string> openWithLibrary(GsfInput* input, GPtr<GsfInfile>& root)
{
    // On refusal `root` is left null and libgsf's message is returned, or a fixed text when libgsf
    // gives none; the GError is freed on both paths.
    GError* err = nullptr;
    root.reset(gsf_infile_msole_new(input, &err));
    std::optional<std::string> why;
    if (!root)
        why = err && err->message ? err->message : "not a compound document";
    if (err)
        g_error_free(err);
    return why;
}

// Files larger than this are not read into memory for the sector reader; the library's
// refusal stands for them.
constexpr std::size_t MaxSectorReaderInput = std::size_t{512} << 20;

// Reads a file whole for the sector reader. Nothing is returned when the file cannot be opened,
// when a read error occurs or when it grows past MaxSectorReaderInput.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(1 << 16);
    bool ok = true;
    while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) {
        // Checked before appending: a file of exactly 512 MiB is accepted, and one byte more is
        // not.
        if (out.size() + n > MaxSectorReaderInput) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (!ok)
        return std::nullopt;
    return out;
}

// The first element of the given kind whose name matches without regard to case; a stream and a
// storage of the same name never stand in for each other.
const TXlsStorage* findElement(const TXlsStorageList& list, const std::string& name, bool storage)
{
    for (const TXlsStorage& e : list)
        if (e.isStorage == storage && strcasecmp(e.name.c_str(), name.c_str()) == 0)
            return &e;
    return nullptr;
}

} // namespace

// containerSize starts as libgsf's size of the file. On refusal the libgsf input is released and
// the file is read again whole. The sector reader runs only on bytes with a sound header, and
// containerSize then becomes the length actually read. Without a sector list, the library's reason
// is the error.
CompoundDocument CompoundDocument::openFile(const std::string& path)
{
    LibraryLogMute mute;
    GError* err = nullptr;
    GPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &err));
    if (!input) {
        const std::string why = err && err->message ? err->message : "cannot be opened";
        if (err)
            g_error_free(err);
        throw StorageError(formatMessage(msg::StorageOpenFailed, path.c_str(), why.c_str()));
    }
    auto impl = std::make_unique<Impl>();
    impl->containerSize = static_cast<std::size_t>(gsf_input_size(input.get()));
    if (const auto why = openWithLibrary(input.get(), impl->root)) {
        // A sound header: the document's sectors are read by our own reader, which
        // accepts what peers accept; anything it refuses keeps the library's text.
        input.reset();
        const auto bytes = readFileBytes(path);
        if (bytes && hasSoundCompoundHeader(*bytes))
            impl->sectors = readCompoundSectors(*bytes);
        if (!impl->sectors)
            throw StorageError(formatMessage(msg::StorageOpenFailed, path.c_str(), why->c_str()));
        impl->containerSize = bytes->size();
    }
    return CompoundDocument(std::move(impl), path);
}

// The bytes move into Impl before libgsf sees them, and the memory input reads them in place.
// After a fallback to the sector reader, `root` is null and the sector list holds its own copy of
// each element, so the bytes are dropped to free them.
CompoundDocument CompoundDocument::openBytes(std::vector<std::uint8_t> bytes, const std::string& name)
{
    LibraryLogMute mute;
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->containerSize = impl->bytes.size();
    GPtr<GsfInput> input(gsf_input_memory_new(impl->bytes.data(), static_cast<gsf_off_t>(impl->bytes.size()), FALSE));
    if (!input)
        throw StorageError(formatMessage(msg::StorageOpenFailed, name.c_str(), "out of memory"));
    if (const auto why = openWithLibrary(input.get(), impl->root)) {
        if (hasSoundCompoundHeader(impl->bytes))
            impl->sectors = readCompoundSectors(impl->bytes);
        if (!impl->sectors)
            throw StorageError(formatMessage(msg::StorageOpenFailed, name.c_str(), why->c_str()));
        impl->bytes = {}; // every element is held by the sector reader's copy
    }
    return CompoundDocument(std::move(impl), name);
}

// On the sector path, the list gives its top-level names and kinds. On the libgsf path, a negative
// child count means the root cannot be listed and throws. A child that libgsf cannot open is
// listed as a stream instead of failing.
std::vector<CompoundDocument::Element> CompoundDocument::elements() const
{
    std::vector<Element> out;
    if (impl_->sectors) {
        for (const TXlsStorage& e : *impl_->sectors)
            out.push_back({e.name, e.isStorage});
        return out;
    }
    LibraryLogMute mute;
    GsfInfile* root = impl_->root.get();
    const int n = gsf_infile_num_children(root);
    if (n < 0)
        throw StorageError(formatMessage(msg::CantReadFile, name_.c_str()));
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(root, i);
        GPtr<GsfInput> child(gsf_infile_child_by_index(root, i));
        Element e;
        e.name = name ? name : "";
        e.isStorage = child && GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        out.push_back(std::move(e));
    }
    return out;
}

// Returns the first stream, in enumeration order, whose name matches; a storage of the same name
// is passed over and the search goes on. The libgsf path throws when a matching child cannot be
// opened. The sector path returns a copy of the held bytes.
std::optional<std::vector<std::uint8_t>> CompoundDocument::readStream(const std::string& name) const
{
    if (impl_->sectors) {
        if (const TXlsStorage* e = findElement(*impl_->sectors, name, false))
            return e->bytes;
        return std::nullopt;
    }
    LibraryLogMute mute;
    GsfInfile* root = impl_->root.get();
    const int n = gsf_infile_num_children(root);
    for (int i = 0; i < n; ++i) {
        if (!sameName(gsf_infile_name_by_index(root, i), name))
            continue;
        GPtr<GsfInput> child(gsf_infile_child_by_index(root, i));
        if (!child)
            throw StorageError(formatMessage(msg::StreamDamaged, name.c_str()));
        if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0)
            continue; // a storage of that name is not the stream
        return readWhole(child.get(), impl_->containerSize, name);
    }
    return std::nullopt;
}

// Both paths drop only a top-level stream named `skip`. The sector path copies each held element,
// storages with their contents; the libgsf path reads the elements through copyInto.
TXlsStorageList CompoundDocument::copyElements(const std::optional<std::string>& skip) const
{
    if (impl_->sectors) {
        TXlsStorageList out;
        for (const TXlsStorage& e : *impl_->sectors)
            if (!(skip && !e.isStorage && strcasecmp(e.name.c_str(), skip->c_str()) == 0))
                out.push_back(e);
        return out;
    }
    LibraryLogMute mute;
    if (gsf_infile_num_children(impl_->root.get()) < 0)
        throw StorageError(formatMessage(msg::CantReadFile, name_.c_str()));
    TXlsStorageList out;
    impl_->copyInto(impl_->root.get(), out, skip, 0);
    return out;
}

} // namespace quorvane::xls
