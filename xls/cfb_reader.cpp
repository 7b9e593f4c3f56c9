#include "xls/cfb_reader.h"

#include "xls/text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvane::xls {

namespace {

// Sector ids with a meaning of their own ([MS-CFB] 2.1).
constexpr std::uint32_t MaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSect = 0xFFFFFFFF;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;

// Header fields ([MS-CFB] 2.2), by offset.
constexpr std::size_t HeaderSize = 512;
constexpr std::size_t OffMajorVersion = 26;
constexpr std::size_t OffByteOrder = 28;
constexpr std::size_t OffSectorShift = 30;
constexpr std::size_t OffMiniSectorShift = 32;
constexpr std::size_t OffFirstDirSector = 48;
constexpr std::size_t OffMiniCutoff = 56;
constexpr std::size_t OffFirstMiniFatSector = 60;
constexpr std::size_t OffFirstDifatSector = 68;
constexpr std::size_t OffDifat = 76;
constexpr std::size_t HeaderDifatEntries = 109;

constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t MiniCutoff = 4096;
constexpr std::size_t MiniSectorSize = 64;

// Directory entries ([MS-CFB] 2.6): 128 bytes each.
constexpr std::size_t DirEntrySize = 128;
constexpr std::uint8_t TypeStorage = 1;
constexpr std::uint8_t TypeStream = 2;
constexpr std::uint8_t TypeRoot = 5;

// A storage nested deeper than this is taken for a damaged directory (as the library
// path of the storage layer does).
constexpr int MaxDepth = 32;

// The document is refused; the caller keeps the library's text.
struct Refused {};

struct DirEntry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = NoStream, right = NoStream, child = NoStream;
    std::uint32_t start = EndOfChain;
    std::uint64_t size = 0;
};

class SectorReader {
public:
    explicit SectorReader(ByteSpan doc) : doc_(doc)
    {
        const unsigned shift = getU16(doc.data() + OffSectorShift);
        sectorSize_ = std::size_t{1} << shift;
        // A last sector cut short by the end of the file reads as far as there are bytes.
        const std::size_t body = doc.size() > sectorSize_ ? doc.size() - sectorSize_ : 0;
        sectorCount_ = (body + sectorSize_ - 1) / sectorSize_;
        used_.assign(sectorCount_, false);
        version4_ = getU16(doc.data() + OffMajorVersion) == 4;
    }

    TXlsStorageList read()
    {
        readAllocationTable();
        const std::vector<std::uint8_t> dir = chainBytes(getU32(doc_.data() + OffFirstDirSector), std::nullopt);
        const std::size_t count = dir.size() / DirEntrySize;
        if (count == 0)
            throw Refused{};
        entries_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entries_.push_back(entry(ByteSpan(dir.data() + i * DirEntrySize, DirEntrySize)));
        visited_.assign(count, false);
        const DirEntry& root = entries_[0];
        if (root.type != TypeRoot)
            throw Refused{};
        visited_[0] = true;
        if (root.size > 0) {
            miniStream_ = chainBytes(root.start, root.size);
            readMiniAllocationTable();
        }
        TXlsStorageList out;
        readChildren(root.child, out, 0);
        return out;
    }

private:
    std::uint32_t sectorEntry(std::uint32_t sector, std::size_t index) const
    {
        const std::size_t off = (static_cast<std::size_t>(sector) + 1) * sectorSize_ + index * 4;
        if (!fits(doc_, off, 4))
            return FreeSect; // beyond a cut-short last sector
        return getU32(doc_.data() + off);
    }

    void claim(std::uint32_t sector)
    {
        if (sector >= sectorCount_ || used_[sector])
            throw Refused{}; // outside the file, or a second chain through the same sector
        used_[sector] = true;
    }

    // The allocation table from the sectors the header's list and its extension name.
    // The header's count of allocation-table sectors is not trusted: files met in the
    // wild state more than the list holds; the list itself must name sectors that exist.
    void readAllocationTable()
    {
        std::vector<std::uint32_t> fatSectors;
        const auto take = [&](std::uint32_t id) {
            if (id == FreeSect || id == EndOfChain)
                return;
            if (id > MaxRegSect)
                throw Refused{};
            claim(id);
            fatSectors.push_back(id);
        };
        for (std::size_t i = 0; i < HeaderDifatEntries; ++i)
            take(getU32(doc_.data() + OffDifat + 4 * i));
        const std::size_t perSector = sectorSize_ / 4 - 1; // the last entry chains on
        for (std::uint32_t s = getU32(doc_.data() + OffFirstDifatSector); s != EndOfChain && s != FreeSect;) {
            claim(s);
            for (std::size_t i = 0; i < perSector; ++i)
                take(sectorEntry(s, i));
            s = sectorEntry(s, perSector);
        }
        if (fatSectors.empty())
            throw Refused{};
        const std::size_t perFatSector = sectorSize_ / 4;
        // Entries past the last sector of the file describe nothing and are not kept.
        fat_.reserve(std::min(fatSectors.size() * perFatSector, sectorCount_));
        for (std::uint32_t s : fatSectors)
            for (std::size_t i = 0; i < perFatSector && fat_.size() < sectorCount_; ++i)
                fat_.push_back(sectorEntry(s, i));
    }

    void readMiniAllocationTable()
    {
        const std::uint32_t first = getU32(doc_.data() + OffFirstMiniFatSector);
        if (first == EndOfChain || first == FreeSect)
            return;
        const std::vector<std::uint8_t> bytes = chainBytes(first, std::nullopt);
        const std::size_t miniSectors = miniStream_.size() / MiniSectorSize;
        for (std::size_t i = 0; i + 4 <= bytes.size() && miniFat_.size() < miniSectors; i += 4)
            miniFat_.push_back(getU32(bytes.data() + i));
        miniUsed_.assign(miniFat_.size(), false);
    }

    // The bytes of the chain from `start`: `size` of them when given (the chain must hold
    // them), else every sector of the chain.
    std::vector<std::uint8_t> chainBytes(std::uint32_t start, std::optional<std::uint64_t> size)
    {
        if (size && *size > doc_.size())
            throw Refused{}; // no stream is larger than its document
        std::vector<std::uint8_t> out;
        for (std::uint32_t s = start; s != EndOfChain;) {
            if (size && out.size() >= *size)
                break; // a chain longer than its stream: the rest is not read
            claim(s);
            const std::size_t off = (static_cast<std::size_t>(s) + 1) * sectorSize_;
            const std::size_t n = std::min(sectorSize_, doc_.size() - std::min(off, doc_.size()));
            out.insert(out.end(), doc_.begin() + static_cast<std::ptrdiff_t>(off),
                       doc_.begin() + static_cast<std::ptrdiff_t>(off + n));
            out.resize(out.size() + (sectorSize_ - n)); // a cut-short last sector
            if (s >= fat_.size())
                throw Refused{};
            s = fat_[s];
        }
        if (size) {
            if (out.size() < *size)
                throw Refused{}; // the chain ends before the stream does
            out.resize(static_cast<std::size_t>(*size));
        }
        return out;
    }

    std::vector<std::uint8_t> miniChainBytes(std::uint32_t start, std::uint64_t size)
    {
        std::vector<std::uint8_t> out;
        for (std::uint32_t s = start; out.size() < size;) {
            if (s >= miniFat_.size() || miniUsed_[s])
                throw Refused{};
            miniUsed_[s] = true;
            const std::size_t off = static_cast<std::size_t>(s) * MiniSectorSize;
            if (!fits(ByteSpan(miniStream_), off, MiniSectorSize))
                throw Refused{};
            out.insert(out.end(), miniStream_.begin() + static_cast<std::ptrdiff_t>(off),
                       miniStream_.begin() + static_cast<std::ptrdiff_t>(off + MiniSectorSize));
            s = miniFat_[s];
        }
        out.resize(static_cast<std::size_t>(size));
        return out;
    }

    DirEntry entry(ByteSpan b) const
    {
        DirEntry e;
        const std::size_t nameBytes = getU16(b.data() + 64);
        if (nameBytes > 64 || nameBytes % 2 != 0)
            throw Refused{};
        // The length counts the terminating null character.
        const std::size_t chars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
        for (std::size_t i = 0; i < chars; ++i)
            e.name.push_back(static_cast<char16_t>(getU16(b.data() + 2 * i)));
        e.type = b[66];
        e.left = getU32(b.data() + 68);
        e.right = getU32(b.data() + 72);
        e.child = getU32(b.data() + 76);
        e.start = getU32(b.data() + 116);
        // Version 3 documents may hold anything in the high half of the size.
        e.size = version4_ ? (static_cast<std::uint64_t>(getU32(b.data() + 124)) << 32) | getU32(b.data() + 120)
                           : getU32(b.data() + 120);
        return e;
    }

    // The elements of a storage: the entries of the tree below `child`, in order.
    void readChildren(std::uint32_t child, TXlsStorageList& out, int depth)
    {
        if (depth > MaxDepth)
            throw Refused{};
        std::vector<std::uint32_t> ids, stack;
        // In-order walk of the sibling tree; each entry may appear once in the document.
        const auto push = [&](std::uint32_t id) {
            if (id == NoStream)
                return;
            if (id >= entries_.size() || visited_[id])
                throw Refused{};
            visited_[id] = true;
            stack.push_back(id);
        };
        push(child);
        while (!stack.empty()) {
            const std::uint32_t id = stack.back();
            stack.pop_back();
            if (id & 0x80000000u) {
                ids.push_back(id & 0x7FFFFFFFu);
                continue;
            }
            // Right subtree, then the entry itself, then its left subtree on top.
            push(entries_[id].right);
            stack.push_back(id | 0x80000000u);
            push(entries_[id].left);
        }
        // The library enumerates a storage's elements by name, as the directory orders
        // them; a damaged tree order is not taken over.
        std::stable_sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return directoryLess(entries_[a].name, entries_[b].name);
        });
        for (std::uint32_t id : ids) {
            const DirEntry& e = entries_[id];
            TXlsStorage element;
            element.name = toUtf8(e.name);
            if (e.type == TypeStorage) {
                element.isStorage = true;
                readChildren(e.child, element.elements, depth + 1);
            } else if (e.type == TypeStream) {
                if (e.size > 0)
                    element.bytes = e.size < MiniCutoff ? miniChainBytes(e.start, e.size) : chainBytes(e.start, e.size);
            } else {
                throw Refused{}; // an unused entry or a second root inside the tree
            }
            out.push_back(std::move(element));
        }
    }

    // [MS-CFB] 2.6.4: shorter names first, then by upper-cased code units.
    static bool directoryLess(const std::u16string& a, const std::u16string& b)
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
            if (up(a[i]) != up(b[i]))
                return up(a[i]) < up(b[i]);
        }
        return false;
    }

    ByteSpan doc_;
    std::size_t sectorSize_ = 512;
    std::size_t sectorCount_ = 0;
    bool version4_ = false;
    std::vector<bool> used_;
    std::vector<std::uint32_t> fat_, miniFat_;
    std::vector<bool> miniUsed_;
    std::vector<std::uint8_t> miniStream_;
    std::vector<DirEntry> entries_;
    std::vector<bool> visited_;
};

} // namespace

bool hasSoundCompoundHeader(ByteSpan document) noexcept
{
    if (document.size() < HeaderSize || std::memcmp(document.data(), Signature, sizeof Signature) != 0)
        return false;
    const std::uint8_t* h = document.data();
    const std::uint16_t major = getU16(h + OffMajorVersion);
    const std::uint16_t shift = getU16(h + OffSectorShift);
    return getU16(h + OffByteOrder) == 0xFFFE && ((major == 3 && shift == 9) || (major == 4 && shift == 12)) &&
           getU16(h + OffMiniSectorShift) == 6 && getU32(h + OffMiniCutoff) == MiniCutoff &&
           document.size() >= (std::size_t{1} << shift);
}

std::optional<TXlsStorageList> readCompoundSectors(ByteSpan document)
{
    if (!hasSoundCompoundHeader(document))
        return std::nullopt;
    try {
        return SectorReader(document).read();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

} // namespace quorvane::xls
