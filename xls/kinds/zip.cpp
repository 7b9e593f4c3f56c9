/*
 * Wraps libzip around a workbook's bytes held in memory and reads its parts within size limits.
 * The constructor opens the archive over bytes_ without copying them, so that buffer has to
 * outlive the archive; bytes_ is declared before impl_ and is therefore destroyed after it. read()
 * streams a part through libzip and checks each chunk against the declared size, the ratio bound
 * and the running total in inflated_, which every read path adds to. readInto() fetches a deflated
 * or stored part raw and inflates it with libdeflate in one call, and hands any other part to
 * read() through readFallback(). resolvePartName() turns a part's relative reference into an
 * archive name.
 */
#include "xls/kinds/zip.h"

#include "xls/errors.h"
#include "xls/messages.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quorvane::xls::kinds {

// Keeps libzip's handle out of the header; zip_discard closes a read-only archive without writing
// anything back.
struct ZipArchive::Impl {
    zip_t* archive = nullptr;
    ~Impl()
    {
        if (archive)
            zip_discard(archive);
    }
};

// "PK\3\4" begins a local file header, and "PK\5\6" begins the end-of-central-directory record
// that an archive with no entries starts with. Fewer than four bytes never count as a signature.
bool ZipArchive::hasSignature(const std::uint8_t* data, std::size_t size) noexcept
{
    if (size < 4 || data[0] != 'P' || data[1] != 'K')
        return false;
    return (data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6);
}

ZipArchive::ZipArchive(std::vector<std::uint8_t> bytes, std::string path)
    : bytes_(std::move(bytes)), path_(std::move(path)), impl_(std::make_unique<Impl>())
{
    const auto invalid = [&] { return StorageError(formatMessage(msg::FileInvalid, path_.c_str())); };
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source borrows bytes_ and does not free it (the 0 argument), so bytes_ must stay
    // unchanged while the archive is open.
    zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw invalid();
    }
    // On success the archive owns the source and frees it when discarded; on failure the source
    // still belongs to the caller, which is why it is freed below.
    impl_->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!impl_->archive) {
        zip_source_free(source);
        throw invalid();
    }
    // A negative count means libzip failed; more than MaxEntries entries are refused outright,
    // which keeps names() and the name lookups bounded.
    const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    if (n < 0 || n > MaxEntries)
        throw invalid();
}

ZipArchive::~ZipArchive() = default;

std::vector<std::string> ZipArchive::names() const
{
    std::vector<std::string> out;
    // An entry whose name libzip cannot give is skipped, so the result can be shorter than the
    // entry count.
    const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(impl_->archive, static_cast<zip_uint64_t>(i), 0))
            out.emplace_back(name);
    return out;
}

bool ZipArchive::has(std::string_view name) const
{
    const std::string n(name);
    // ZIP_FL_NOCASE lets "XL/Workbook.xml" find "xl/workbook.xml"; a negative index means there is
    // no such entry.
    return zip_name_locate(impl_->archive, n.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::uint64_t ZipArchive::declaredSize(std::string_view name) const
{
    const std::string part(name);
    // A missing entry, a failed stat and a stat without a size all report PartMissing.
    const zip_int64_t index = zip_name_locate(impl_->archive, part.c_str(), ZIP_FL_NOCASE);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        throw StorageError(formatMessage(msg::PartMissing, path_.c_str(), part.c_str()));
    return st.size;
}

void ZipArchive::read(std::string_view name, const std::function<void(const char*, std::size_t)>& sink)
{
    const std::string part(name);
    const auto damaged = [&] { return StorageError(formatMessage(msg::PartDamaged, path_.c_str(), part.c_str())); };
    const zip_int64_t index = zip_name_locate(impl_->archive, part.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        throw StorageError(formatMessage(msg::PartMissing, path_.c_str(), part.c_str()));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        throw damaged();
    // Encryption is checked before the size fields, so an encrypted part reports PasswordProtected
    // rather than damage.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw RecordError(msg::PasswordProtected);
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        throw damaged();
    const auto tooFar = [&] { return StorageError(formatMessage(msg::ExpandsTooFar, path_.c_str())); };
    // The total also counts what earlier reads have already inflated. With 3 GiB read so far, a
    // part that declares 1.5 GiB is refused before it is opened.
    if (st.size > MaxPartSize || inflated_ + st.size > MaxTotalInflated)
        throw tooFar();
    // The size the directory declares is checked against what really comes out as it
    // comes, as is the ratio: a part that claims to be small cannot run on.
    const std::uint64_t ratioBound = std::max<std::uint64_t>(MinRatioChecked, st.comp_size * MaxPartRatio);
    const std::uint64_t bound = std::min<std::uint64_t>(st.size, ratioBound);
    if (st.size > ratioBound)
        throw tooFar();

    // Flags 0 make libzip inflate the data. When the stat gave no encryption method, an encrypted
    // entry shows up only here, as an error code.
    zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(impl_->archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw RecordError(msg::PasswordProtected);
        throw damaged();
    }
    // Closes the file on every exit, including exceptions thrown by sink.
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{file};

    // The part is read in 64 KiB chunks.
    std::vector<char> buffer(std::size_t{1} << 16);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0)
            throw damaged();
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
        // inflated_ grows as the bytes arrive, even for a part that later fails.
        inflated_ += static_cast<std::uint64_t>(got);
        // Stops as soon as the output passes the declared size, before the excess reaches sink.
        if (total > bound)
            throw tooFar();
        sink(buffer.data(), static_cast<std::size_t>(got));
    }
    // Fewer bytes than declared is damage; more bytes were already caught by bound.
    if (total != st.size)
        throw damaged();
}

std::size_t ZipArchive::readInto(std::string_view name, char* out, std::size_t room)
{
    const std::string part(name);
    const auto damaged = [&] { return StorageError(formatMessage(msg::PartDamaged, path_.c_str(), part.c_str())); };
    const auto tooFar = [&] { return StorageError(formatMessage(msg::ExpandsTooFar, path_.c_str())); };
    const zip_int64_t index = zip_name_locate(impl_->archive, part.c_str(), ZIP_FL_NOCASE);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return readFallback(name, out, room);
    // The raw path is taken only when libzip gives the method, the checksum and both sizes, the
    // method is deflate or store, and the entry is not encrypted. Any other part, such as an
    // encrypted one, is left to read() to inflate or to report.
    const bool raw = (st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_CRC) && (st.valid & ZIP_STAT_SIZE) &&
                     (st.valid & ZIP_STAT_COMP_SIZE) &&
                     (st.comp_method == ZIP_CM_DEFLATE || st.comp_method == ZIP_CM_STORE) &&
                     !((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE);
    if (!raw)
        return readFallback(name, out, room);
    // The same limits as read() apply, plus the caller's room: the whole declared size must fit in
    // out before anything is written.
    if (st.size > room || st.size > MaxPartSize || inflated_ + st.size > MaxTotalInflated ||
        st.size > std::max<std::uint64_t>(MinRatioChecked, st.comp_size * MaxPartRatio))
        throw tooFar();

    // The compressed bytes as stored, then inflated into `out`: the output has room for
    // the declared size only, so a part that inflates past it stops there.
    zip_file_t* file = zip_fopen_index(impl_->archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
    if (!file)
        throw damaged();
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{file};
    // Reads the whole compressed payload. A failed or empty read (n <= 0) before comp_size bytes
    // have arrived counts as damage.
    std::vector<char> compressed(static_cast<std::size_t>(st.comp_size));
    std::size_t got = 0;
    while (got < compressed.size()) {
        const zip_int64_t n = zip_fread(file, compressed.data() + got, compressed.size() - got);
        if (n <= 0)
            throw damaged();
        got += static_cast<std::size_t>(n);
    }
    std::size_t size = 0;
    // A stored part's compressed size must equal its declared size; the copy is skipped for an
    // empty part.
    if (st.comp_method == ZIP_CM_STORE) {
        if (compressed.size() != st.size)
            throw damaged();
        if (!compressed.empty())
            std::memcpy(out, compressed.data(), compressed.size());
        size = compressed.size();
    } else {
        struct Decompressor {
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            ~Decompressor() { libdeflate_free_decompressor(d); }
        } inflater;
        if (!inflater.d)
            throw std::bad_alloc();
        // The output capacity passed is st.size, not room, so libdeflate stops at the declared
        // size; size receives the count actually written.
        const libdeflate_result r = libdeflate_deflate_decompress(inflater.d, compressed.data(), compressed.size(), out,
                                                                  static_cast<std::size_t>(st.size), &size);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE)
            throw tooFar(); // more than the directory declares
        // A malformed stream, or one that ends short of the declared size, counts as damage.
        if (r != LIBDEFLATE_SUCCESS || size != st.size)
            throw damaged();
    }
    // The CRC over the bytes written catches corrupt stored data as well as corrupt deflate
    // streams.
    if (libdeflate_crc32(0, out, size) != st.crc)
        throw damaged();
    // Here the bytes are counted only after success, whereas read() counts them as they arrive.
    inflated_ += size;
    return size;
}

// Copies read()'s chunks into out one after another. room - size cannot wrap because size never
// passes room; a chunk that would pass room throws ExpandsTooFar.
std::size_t ZipArchive::readFallback(std::string_view name, char* out, std::size_t room)
{
    std::size_t size = 0;
    read(name, [&](const char* p, std::size_t n) {
        if (n > room - size)
            throw StorageError(formatMessage(msg::ExpandsTooFar, path_.c_str()));
        std::memcpy(out + size, p, n);
        size += n;
    });
    return size;
}

std::vector<std::uint8_t> ZipArchive::readAll(std::string_view name)
{
    std::vector<std::uint8_t> out;
    // Shares read()'s limits and errors; the vector grows chunk by chunk.
    read(name, [&](const char* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

// Example: base "xl/workbook.xml" with target "../media/a.png" starts from [xl]; ".." pops it, and
// "media" and "a.png" are then pushed, giving "media/a.png".
std::string resolvePartName(std::string_view base, std::string_view target)
{
    std::vector<std::string> parts;
    auto push = [&](std::string_view path) {
        std::size_t at = 0;
        // Uses <= so that the step after the last slash is taken too, or the whole path when there
        // is no slash. An empty path yields one empty step, which is skipped.
        while (at <= path.size()) {
            const std::size_t slash = std::min(path.find('/', at), path.size());
            const std::string_view step = path.substr(at, slash - at);
            // A ".." at the root is dropped rather than escaping it: "../../a" from "x.xml" gives
            // "a".
            if (step == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!step.empty() && step != ".") {
                parts.emplace_back(step);
            }
            at = slash + 1;
        }
    };
    // A relative target starts from base's folder. A base without a slash sits at the root and
    // adds nothing.
    if (target.empty() || target.front() != '/') {
        const std::size_t slash = base.rfind('/');
        if (slash != std::string_view::npos)
            push(base.substr(0, slash));
    }
    push(target);
    // Empty steps from doubled, leading or trailing slashes were dropped, so the result never
    // starts or ends with '/'.
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out;
}

} // namespace quorvane::xls::kinds
