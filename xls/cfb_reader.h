#pragma once
// Our own reader of a compound document's sectors ([MS-CFB]: header, sector allocation
// tables, directory, mini stream), used where the storage library refuses a document
// whose header is sound. Peers read such files: one met in the wild states more
// allocation-table sectors in its header than its allocation-table list holds
// (tests/fixtures/xls/cfb-fat-count-too-large.xls is made that way). The reader takes
// the allocation-table sectors the list names and checks everything else.
//
// The input is untrusted: every offset and count is checked against the bytes there
// are, every sector may belong to one chain only (so a cyclic or cross-linked chain is
// refused and the streams read together never exceed the document), and the directory
// tree is walked with a visited mark per entry and a bounded depth.
#include "xls/bytes.h"
#include "xls/storage.h"

#include <optional>

namespace quorvane::xls {

/// True when the first 512 bytes are a header this reader accepts: the signature, the
/// little-endian byte order mark, version 3 with 512-byte sectors or version 4 with
/// 4096-byte sectors, 64-byte mini sectors and the 4096-byte mini stream cut-off.
bool hasSoundCompoundHeader(ByteSpan document) noexcept;

/// Every element of the document, storages with their own elements, in the order the
/// storage library enumerates them; nothing when the document is damaged beyond what
/// the reader accepts (the caller then keeps the library's refusal).
std::optional<TXlsStorageList> readCompoundSectors(ByteSpan document);

} // namespace quorvane::xls
