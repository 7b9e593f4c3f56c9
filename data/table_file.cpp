#include "data/table_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/table_replacement.h"
#include "platform/paths.h"

namespace quorvane::data {

namespace {

constexpr const char* FormatName = "Quorvane curve table";
constexpr const char* FormatVersion = "1";
/// Rows bound per INSERT statement: one statement step stores this many rows.
constexpr std::size_t RowsPerInsert = 64;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

/// The tables are used from one thread: the library's memory statistics (a
/// lock around every allocation) are not needed. Only effective before the
/// library's first use, which is here.
void configureLibrary()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt: return "smallint";
    case FieldType::Text: return "text";
    case FieldType::Float: break;
    }
    return "float";
}

bool hasTextField(const std::vector<FieldDef>& fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == FieldType::Text; });
}

Stmt prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        return nullptr;
    return Stmt(st);
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// ---- writing ---------------------------------------------------------------------

/// An empty database held in one growable block of memory, sized for the rows
/// to come, so the file's bytes are built without a system call.
Db openMemoryDatabase(std::size_t expectedBytes)
{
    configureLibrary();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    auto* block = static_cast<unsigned char*>(sqlite3_malloc64(expectedBytes));
    if (!block)
        return nullptr;
    // Frees the block itself when it fails.
    if (sqlite3_deserialize(db.get(), "main", block, 0, static_cast<sqlite3_int64>(expectedBytes),
                            SQLITE_DESERIALIZE_RESIZEABLE | SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        return nullptr;
    return db;
}

bool bindRow(sqlite3_stmt* st, int firstParam, const TableContent& content, std::size_t r)
{
    const std::vector<FieldDef>& fields = *content.fields;
    std::uint8_t nulls = 0;
    const double* v = content.row(r, nulls);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const int param = firstParam + static_cast<int>(f);
        int rc;
        if (nulls & (1u << f)) {
            rc = sqlite3_bind_null(st, param);
        } else if (fields[f].type == FieldType::Text) {
            // Bound in place: the text stays where it is until the statement has run.
            const std::string& t = content.text(r, f);
            rc = sqlite3_bind_text(st, param, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        } else if (fields[f].type == FieldType::SmallInt)
            rc = sqlite3_bind_int(st, param, static_cast<int>(v[f]));
        else
            rc = sqlite3_bind_double(st, param, v[f]);
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

Stmt prepareInsert(sqlite3* db, std::size_t fieldCount, std::size_t rows)
{
    std::string one = "(";
    for (std::size_t f = 0; f < fieldCount; ++f)
        one += f ? ",?" : "?";
    one += ")";
    std::string sql = "INSERT INTO rows VALUES ";
    sql.reserve(sql.size() + rows * (one.size() + 1));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r)
            sql += ',';
        sql += one;
    }
    return prepare(db, sql);
}

/// The schema, the metadata and the fields, in an open transaction.
bool writeSchema(sqlite3* db, const TableContent& content)
{
    const std::vector<FieldDef>& fields = *content.fields;
    if (!exec(db, "PRAGMA journal_mode=OFF; PRAGMA locking_mode=EXCLUSIVE; BEGIN;"))
        return false;
    std::string create = "CREATE TABLE quorvane_table(key TEXT PRIMARY KEY, value TEXT);"
                         "CREATE TABLE fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL);"
                         "CREATE TABLE rows(";
    for (std::size_t f = 0; f < fields.size(); ++f)
        create += (f ? ", " : "") + quoteIdentifier(fields[f].name);
    create += ");";
    if (!exec(db, create.c_str()))
        return false;

    Stmt meta = prepare(db, "INSERT INTO quorvane_table VALUES (?, ?)");
    if (!meta)
        return false;
    const std::pair<const char*, std::string_view> entries[] = {
        {"format", FormatName}, {"version", FormatVersion}, {"name", content.name}};
    for (const auto& [k, v] : entries) {
        sqlite3_bind_text(meta.get(), 1, k, -1, SQLITE_STATIC);
        sqlite3_bind_text(meta.get(), 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        if (sqlite3_step(meta.get()) != SQLITE_DONE)
            return false;
        sqlite3_reset(meta.get());
    }

    Stmt field = prepare(db, "INSERT INTO fields VALUES (?, ?, ?)");
    if (!field)
        return false;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        sqlite3_bind_int(field.get(), 1, static_cast<int>(f));
        sqlite3_bind_text(field.get(), 2, fields[f].name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(field.get(), 3, typeName(fields[f].type), -1, SQLITE_STATIC);
        if (sqlite3_step(field.get()) != SQLITE_DONE)
            return false;
        sqlite3_reset(field.get());
    }
    return true;
}

/// The rows through INSERT statements, in the open transaction.
bool insertRows(sqlite3* db, const TableContent& content)
{
    // Rows in blocks of RowsPerInsert through one statement; the rest through one more.
    const std::size_t nf = content.fields->size();
    const std::size_t rows = content.rowCount;
    const std::size_t blocks = rows / RowsPerInsert;
    std::size_t r = 0;
    const auto insert = [&](std::size_t perStatement, std::size_t statements) {
        Stmt st = prepareInsert(db, nf, perStatement);
        if (!st)
            return false;
        for (std::size_t s = 0; s < statements; ++s) {
            for (std::size_t k = 0; k < perStatement; ++k, ++r)
                if (!bindRow(st.get(), static_cast<int>(k * nf) + 1, content, r))
                    return false;
            if (sqlite3_step(st.get()) != SQLITE_DONE)
                return false;
            sqlite3_reset(st.get());
        }
        return true;
    };
    if (blocks > 0 && !insert(RowsPerInsert, blocks))
        return false;
    return rows <= r || insert(rows - r, 1);
}

// ---- the row tree, page by page ------------------------------------------------------
//
// The rows of a table file make one table b-tree of the database file format
// (as the format's documentation describes it): leaf pages holding the rows
// as records keyed by their row id 1..n, in order, and interior pages above
// them, the top one in the page the schema gave the table. Building it here
// costs a copy of each value instead of a statement step per row. Records
// are what SQLite itself stores for the bound values: NULL (also for a NaN,
// which binding makes NULL), an 8-byte big-endian IEEE double, or the smallest
// integer form; no record needs an overflow page.

std::size_t putVarint(unsigned char* p, std::uint64_t v)
{
    if (v & (std::uint64_t{0xff000000} << 32)) {
        p[8] = static_cast<unsigned char>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            p[i] = static_cast<unsigned char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        return 9;
    }
    unsigned char buf[10];
    std::size_t n = 0;
    do {
        buf[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
        v >>= 7;
    } while (v != 0);
    buf[0] &= 0x7f;
    for (std::size_t i = 0; i < n; ++i)
        p[i] = buf[n - 1 - i];
    return n;
}

void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void put32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

unsigned get16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

/// The leaf cell of row `rowid` into `cell` (room for 16 + 9 per field); returns its size.
std::size_t encodeCell(unsigned char* cell, std::uint64_t rowid, const std::vector<FieldDef>& fields, const double* v,
                       std::uint8_t nulls)
{
    unsigned char types[CurveTable::MaxFields];
    unsigned char body[CurveTable::MaxFields * 8];
    std::size_t bodySize = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const double x = v[f];
        if ((nulls & (1u << f)) || std::isnan(x)) {
            types[f] = 0;
        } else if (fields[f].type == FieldType::SmallInt) {
            const auto i = static_cast<std::int64_t>(static_cast<int>(x));
            if (i == 0 || i == 1) {
                types[f] = static_cast<unsigned char>(8 + i);
            } else {
                std::size_t bytes;
                if (i >= -128 && i <= 127) {
                    types[f] = 1;
                    bytes = 1;
                } else if (i >= -32768 && i <= 32767) {
                    types[f] = 2;
                    bytes = 2;
                } else if (i >= -8388608 && i <= 8388607) {
                    types[f] = 3;
                    bytes = 3;
                } else {
                    types[f] = 4;
                    bytes = 4;
                }
                const auto u = static_cast<std::uint64_t>(i);
                for (std::size_t b = 0; b < bytes; ++b)
                    body[bodySize + b] = static_cast<unsigned char>(u >> (8 * (bytes - 1 - b)));
                bodySize += bytes;
            }
        } else {
            types[f] = 7;
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int b = 0; b < 8; ++b)
                body[bodySize + static_cast<std::size_t>(b)] = static_cast<unsigned char>(bits >> (56 - 8 * b));
            bodySize += 8;
        }
    }
    const std::size_t headerSize = 1 + fields.size(); // every serial type here is one byte
    std::size_t n = putVarint(cell, headerSize + bodySize);
    n += putVarint(cell + n, rowid);
    cell[n++] = static_cast<unsigned char>(headerSize);
    std::memcpy(cell + n, types, fields.size());
    n += fields.size();
    std::memcpy(cell + n, body, bodySize);
    return n + bodySize;
}

/// Appends the row tree's pages to `image` (the database with an empty `rows`
/// table whose root is page `root`) and puts the top page in place of that root.
bool buildRowTree(std::vector<unsigned char>& image, std::size_t pageSize, std::uint32_t root,
                  const TableContent& content)
{
    const std::size_t usable = pageSize; // no reserved bytes at the page ends
    if (root < 2 || root > image.size() / pageSize)
        return false;
    struct Child {
        std::uint32_t page;
        std::uint64_t maxRowid;
    };
    std::vector<Child> level;
    const auto pageNumber = [&](std::size_t base) { return static_cast<std::uint32_t>(base / pageSize + 1); };

    // Leaves, filled in row order.
    std::size_t base = 0, cells = 0, top = usable;
    std::uint64_t rowid = 0;
    const auto startPage = [&] {
        base = image.size();
        image.resize(base + pageSize);
        cells = 0;
        top = usable;
    };
    const auto finishLeaf = [&] {
        unsigned char* p = image.data() + base;
        p[0] = 0x0D;
        put16(p + 1, 0);
        put16(p + 3, static_cast<unsigned>(cells));
        put16(p + 5, static_cast<unsigned>(top == 65536 ? 0 : top));
        p[7] = 0;
        level.push_back({pageNumber(base), rowid});
    };
    unsigned char cell[16 + 9 * CurveTable::MaxFields];
    startPage();
    for (std::size_t r = 0; r < content.rowCount; ++r) {
        std::uint8_t nulls = 0;
        const double* v = content.row(r, nulls);
        const std::size_t size = encodeCell(cell, rowid + 1, *content.fields, v, nulls);
        if (8 + 2 * (cells + 1) + (usable - top) + size > usable) {
            finishLeaf();
            startPage();
        }
        ++rowid;
        top -= size;
        std::memcpy(image.data() + base + top, cell, size);
        put16(image.data() + base + 8 + 2 * cells, static_cast<unsigned>(top));
        ++cells;
    }
    finishLeaf();

    // Interior pages, level by level, the children spread evenly so that
    // every interior page has cells; a cell is at most 4 + 9 bytes and its pointer 2.
    const std::size_t perPage = (usable - 12) / (4 + 9 + 2) + 1;
    while (level.size() > 1) {
        std::vector<Child> up;
        const std::size_t pages = (level.size() + perPage - 1) / perPage;
        for (std::size_t k = 0; k < pages; ++k) {
            const std::size_t from = k * level.size() / pages, to = (k + 1) * level.size() / pages;
            startPage();
            unsigned char* p = image.data() + base;
            for (std::size_t c = from; c + 1 < to; ++c) {
                unsigned char buf[13];
                put32(buf, level[c].page);
                const std::size_t size = 4 + putVarint(buf + 4, level[c].maxRowid);
                top -= size;
                std::memcpy(p + top, buf, size);
                put16(p + 12 + 2 * cells, static_cast<unsigned>(top));
                ++cells;
            }
            p[0] = 0x05;
            put16(p + 1, 0);
            put16(p + 3, static_cast<unsigned>(cells));
            put16(p + 5, static_cast<unsigned>(top == 65536 ? 0 : top));
            p[7] = 0;
            put32(p + 8, level[to - 1].page);
            up.push_back({pageNumber(base), level[to - 1].maxRowid});
        }
        level = std::move(up);
    }

    // The top page, the last one appended, takes the place of the empty root.
    std::memcpy(image.data() + (root - 1) * pageSize, image.data() + image.size() - pageSize, pageSize);
    image.resize(image.size() - pageSize);
    put32(image.data() + 28, static_cast<std::uint32_t>(image.size() / pageSize)); // pages in the file
    return true;
}

/// The bytes of the table file.
bool buildImage(const TableContent& content, std::vector<unsigned char>& image)
{
    Db db = openMemoryDatabase(64 * 1024);
    if (!db || !writeSchema(db.get(), content) || !exec(db.get(), "COMMIT;"))
        return false;
    sqlite3_int64 size = 0;
    const unsigned char* bytes = sqlite3_serialize(db.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    Stmt root = prepare(db.get(), "SELECT rootpage FROM sqlite_schema WHERE name = 'rows'");
    if (!bytes || size < 100 || !root || sqlite3_step(root.get()) != SQLITE_ROW)
        return false;
    const auto rootPage = static_cast<std::uint32_t>(sqlite3_column_int64(root.get(), 0));
    const std::size_t pageSize = get16(bytes + 16) == 1 ? 65536 : get16(bytes + 16);
    const bool plainLayout = bytes[20] == 0 /* no reserved bytes */ && get16(bytes + 16) >= 512 &&
                             static_cast<std::size_t>(size) % pageSize == 0;
    // Rows with texts (names, notes) go through SQLite, which lays out records of
    // any length; the builder below writes numbers only.
    if (content.rowCount == 0 || !plainLayout || hasTextField(*content.fields)) {
        if (content.rowCount > 0) {
            // A layout this builder does not know: the rows go through SQLite.
            if (!exec(db.get(), "BEGIN;") || !insertRows(db.get(), content) || !exec(db.get(), "COMMIT;"))
                return false;
            bytes = sqlite3_serialize(db.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
            if (!bytes)
                return false;
        }
        image.assign(bytes, bytes + size);
        return true;
    }
    const std::size_t nf = content.fields->size();
    image.reserve(static_cast<std::size_t>(size) + content.rowCount * (10 * nf + 16) * 11 / 10 + 2 * pageSize);
    image.assign(bytes, bytes + size);
    return buildRowTree(image, pageSize, rootPage, content);
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- reading ---------------------------------------------------------------------

/// The whole file in memory as a read-only database: one read instead of a
/// read per page. A file in write-ahead-log mode is opened in place instead,
/// so that rows still in its log are read too.
Db openForReading(const std::string& path)
{
    configureLibrary();
    const auto unreadable = [&]() { return TableError(format(text::CannotReadFile, path)); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw unreadable();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw unreadable();
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    auto* block = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (!block) {
        ::close(fd);
        throw unreadable();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, block + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != size) {
        sqlite3_free(block);
        throw unreadable();
    }

    sqlite3* raw = nullptr;
    const bool inPlace = size >= 20 && (block[18] == 2 || block[19] == 2);
    if (inPlace) {
        sqlite3_free(block);
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        Db db(raw);
        if (rc != SQLITE_OK)
            throw unreadable();
        return db;
    }
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        sqlite3_free(block);
        throw unreadable();
    }
    if (sqlite3_deserialize(db.get(), "main", block, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size),
                            SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        throw unreadable();
    return db;
}

struct Header {
    std::string name;
    std::vector<FieldDef> fields;
};

Header readHeader(sqlite3* db, const std::string& path)
{
    const auto invalid = [&]() { return TableError(format(text::InvalidFile, path)); };
    Header h;
    {
        Stmt meta = prepare(db, "SELECT key, value FROM quorvane_table");
        if (!meta)
            throw invalid();
        bool formatOk = false, versionOk = false;
        int step;
        while ((step = sqlite3_step(meta.get())) == SQLITE_ROW) {
            const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(meta.get(), 0));
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(meta.get(), 1));
            const std::string key = k ? k : "", value = v ? v : "";
            if (key == "format")
                formatOk = value == FormatName;
            else if (key == "version")
                versionOk = value == FormatVersion;
            else if (key == "name")
                h.name = value;
        }
        if (step != SQLITE_DONE || !formatOk || !versionOk)
            throw invalid();
    }
    Stmt fields = prepare(db, "SELECT position, name, type FROM fields ORDER BY position");
    if (!fields)
        throw invalid();
    int step;
    while ((step = sqlite3_step(fields.get())) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(fields.get(), 1));
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(fields.get(), 2));
        const std::string type = t ? t : "";
        if (!n || sqlite3_column_int(fields.get(), 0) != static_cast<int>(h.fields.size()))
            throw invalid();
        if (type != "float" && type != "smallint" && type != "text")
            throw invalid();
        const FieldType kind = type == "smallint" ? FieldType::SmallInt
                               : type == "text"   ? FieldType::Text
                                                  : FieldType::Float;
        h.fields.push_back({n, kind, {}});
    }
    if (step != SQLITE_DONE || h.fields.empty() || h.fields.size() > static_cast<std::size_t>(CurveTable::MaxFields))
        throw invalid();
    return h;
}

std::size_t countRows(sqlite3* db, const std::string& path)
{
    Stmt count = prepare(db, "SELECT count(*) FROM rows");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
        throw TableError(format(text::InvalidFile, path));
    return static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
}

/// The rows reach the sink through an aggregate function that the scan of the
/// table calls once per row with the row's values: no result row is built and
/// no column is fetched one by one.
struct RowTaker {
    TableFileSink& sink;
    int width = 0;
    bool invalid = false;
    std::exception_ptr failure;
    std::vector<bool> text; ///< per value: the field holds text

    static void step(sqlite3_context* ctx, int argc, sqlite3_value** argv)
    {
        auto* self = static_cast<RowTaker*>(sqlite3_user_data(ctx));
        double values[CurveTable::MaxFields];
        std::uint8_t nulls = 0;
        for (int i = 0; i < argc; ++i) {
            switch (sqlite3_value_type(argv[i])) {
            case SQLITE_NULL:
                nulls |= static_cast<std::uint8_t>(1u << i);
                values[i] = 0.0;
                break;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                if (self->text[static_cast<std::size_t>(i)]) {
                    self->invalid = true; // a number where a text belongs
                    sqlite3_result_error(ctx, "not a text", -1);
                    return;
                }
                values[i] = sqlite3_value_double(argv[i]);
                break;
            case SQLITE_TEXT:
                if (self->text[static_cast<std::size_t>(i)]) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
                    const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
                    try {
                        values[i] = self->sink.text(std::string_view(t ? t : "", t ? bytes : 0));
                    } catch (...) {
                        self->failure = std::current_exception();
                        sqlite3_result_error(ctx, "stopped", -1);
                        return;
                    }
                    break;
                }
                [[fallthrough]];
            default: // text or blob where a number belongs
                self->invalid = true;
                sqlite3_result_error(ctx, "not a number", -1);
                return;
            }
        }
        try {
            self->sink.row(values, nulls);
        } catch (...) {
            self->failure = std::current_exception();
            sqlite3_result_error(ctx, "stopped", -1);
        }
    }
    static void final(sqlite3_context* ctx) { sqlite3_result_null(ctx); }
};

std::uint32_t get32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

/// Reads a varint within [p, end); 0 when it runs past the end.
std::size_t getVarint(const unsigned char* p, const unsigned char* end, std::uint64_t& v)
{
    v = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        if (p + i >= end)
            return 0;
        if (i == 8) {
            v = (v << 8) | p[i];
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80))
            return i + 1;
    }
    return 0;
}

/// The bytes of a value of a numeric serial type (0 to 9), or -1 for any other.
int numericLength(std::uint64_t type)
{
    static constexpr int lengths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    return type <= 9 ? lengths[type] : -1;
}

/// The rows of the table b-tree straight from the pages of the file in memory,
/// as the database file format describes them: what the row tree builder
/// writes, and what SQLite writes when someone edits a file. Returns false,
/// having handed nothing to the sink, when the tree holds anything this does
/// not read (a record running onto overflow pages, a page of another kind, a
/// record with fewer columns than the table, a text, keys out of order): such
/// a file is read through SQLite, which also gives the error of a broken one.
bool readRowTree(const unsigned char* image, std::size_t size, std::uint32_t root, const std::vector<int>& physical,
                 TableFileSink& sink)
{
    if (size < 100)
        return false;
    const std::size_t pageSize = get16(image + 16) == 1 ? 65536 : get16(image + 16);
    if (pageSize < 512 || size % pageSize != 0 || image[20] >= pageSize - 480)
        return false;
    const std::size_t usable = pageSize - image[20];
    const std::size_t pages = size / pageSize;
    const std::size_t maxLocal = usable - 35;
    int needed = 0;
    for (int c : physical)
        needed = std::max(needed, c + 1);

    // Pass 1: the cells in key order, every structure checked.
    struct Cell {
        const unsigned char* record;
        std::size_t length;
    };
    std::vector<Cell> cells;
    std::vector<std::pair<std::uint32_t, int>> stack{{root, 0}};
    std::size_t visited = 0;
    std::uint64_t lastRowid = 0;
    bool first = true;
    while (!stack.empty()) {
        const auto [page, depth] = stack.back();
        stack.pop_back();
        if (page < 1 || page > pages || ++visited > pages || depth > 40)
            return false;
        const unsigned char* base = image + (page - 1) * pageSize;
        const unsigned char* end = base + usable;
        const unsigned char* header = base + (page == 1 ? 100 : 0);
        const unsigned type = header[0];
        const std::size_t count = get16(header + 3);
        const std::size_t headerSize = type == 0x05 ? 12 : 8;
        if ((type != 0x05 && type != 0x0D) || header + headerSize + 2 * count > end)
            return false;
        const unsigned char* pointers = header + headerSize;
        if (type == 0x05) {
            // Children pushed in reverse, so the leftmost is visited first.
            stack.emplace_back(get32(header + 8), depth + 1);
            for (std::size_t i = count; i-- > 0;) {
                const std::size_t offset = get16(pointers + 2 * i);
                if (offset < headerSize || base + offset + 4 > end)
                    return false;
                stack.emplace_back(get32(base + offset), depth + 1);
            }
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* cell = base + get16(pointers + 2 * i);
            if (cell < pointers + 2 * count || cell >= end)
                return false;
            std::uint64_t payload = 0, rowid = 0;
            const std::size_t a = getVarint(cell, end, payload);
            const std::size_t b = a ? getVarint(cell + a, end, rowid) : 0;
            if (!b || payload > maxLocal || cell + a + b + payload > end)
                return false;
            const auto key = static_cast<std::int64_t>(rowid);
            if (!first && key <= static_cast<std::int64_t>(lastRowid))
                return false;
            first = false;
            lastRowid = rowid;
            const unsigned char* record = cell + a + b;
            const unsigned char* recordEnd = record + payload;
            // The record's header: enough columns, each needed one a number or empty.
            std::uint64_t recordHeader = 0;
            std::size_t at = getVarint(record, recordEnd, recordHeader);
            if (!at || recordHeader > payload)
                return false;
            std::size_t body = recordHeader;
            int column = 0;
            while (record + at < record + recordHeader && column < needed) {
                std::uint64_t serial = 0;
                const std::size_t n = getVarint(record + at, record + recordHeader, serial);
                const int length = numericLength(serial);
                if (!n || length < 0)
                    return false;
                at += n;
                body += static_cast<std::size_t>(length);
                ++column;
            }
            if (column < needed || body > payload)
                return false;
            cells.push_back({record, static_cast<std::size_t>(payload)});
        }
    }

    // Pass 2: the values.
    sink.reserve(cells.size());
    double values[CurveTable::MaxFields];
    double columnValue[CurveTable::MaxFields];
    bool columnNull[CurveTable::MaxFields];
    for (const Cell& c : cells) {
        std::uint64_t recordHeader = 0;
        std::size_t at = getVarint(c.record, c.record + c.length, recordHeader);
        const unsigned char* value = c.record + recordHeader;
        for (int column = 0; column < needed; ++column) {
            std::uint64_t serial = 0;
            at += getVarint(c.record + at, c.record + recordHeader, serial);
            const int length = numericLength(serial);
            columnNull[column] = serial == 0;
            if (serial == 7) {
                std::uint64_t bits = 0;
                for (int k = 0; k < 8; ++k)
                    bits = (bits << 8) | value[k];
                double x;
                std::memcpy(&x, &bits, sizeof x);
                columnValue[column] = x;
                columnNull[column] = std::isnan(x); // as SQLite reads a stored NaN
            } else if (serial == 8 || serial == 9) {
                columnValue[column] = static_cast<double>(serial - 8);
            } else if (length > 0) {
                std::uint64_t u = value[0] & 0x80 ? ~std::uint64_t{0} : 0; // sign-extended
                for (int k = 0; k < length; ++k)
                    u = (u << 8) | value[k];
                columnValue[column] = static_cast<double>(static_cast<std::int64_t>(u));
            } else {
                columnValue[column] = 0.0;
            }
            value += length;
        }
        std::uint8_t nulls = 0;
        for (std::size_t i = 0; i < physical.size(); ++i) {
            const auto c2 = static_cast<std::size_t>(physical[i]);
            if (columnNull[c2]) {
                nulls |= static_cast<std::uint8_t>(1u << i);
                values[i] = 0.0;
            } else {
                values[i] = columnValue[c2];
            }
        }
        sink.row(values, nulls);
    }
    return true;
}

/// The number of rows of the table b-tree whose top is `root`, from the page
/// headers alone (interior pages and the first bytes of each leaf); false for
/// anything but plain table pages.
bool countRowTree(const unsigned char* image, std::size_t size, std::uint32_t root, std::size_t& rows)
{
    if (size < 100)
        return false;
    const std::size_t pageSize = get16(image + 16) == 1 ? 65536 : get16(image + 16);
    if (pageSize < 512 || image[20] >= pageSize - 480)
        return false;
    const std::size_t usable = pageSize - image[20];
    const std::size_t pages = size / pageSize;
    rows = 0;
    std::vector<std::pair<std::uint32_t, int>> stack{{root, 0}};
    std::size_t visited = 0;
    while (!stack.empty()) {
        const auto [page, depth] = stack.back();
        stack.pop_back();
        if (page < 1 || page > pages || ++visited > pages || depth > 40)
            return false;
        const unsigned char* base = image + (page - 1) * pageSize;
        const unsigned char* header = base + (page == 1 ? 100 : 0);
        const std::size_t count = get16(header + 3);
        if (header[0] == 0x0D) {
            rows += count;
            continue;
        }
        if (header[0] != 0x05 || header + 12 + 2 * count > base + usable)
            return false;
        stack.emplace_back(get32(header + 8), depth + 1);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t offset = get16(header + 12 + 2 * i);
            if (offset < 12 || offset + 4 > usable)
                return false;
            stack.emplace_back(get32(base + offset), depth + 1);
        }
    }
    return true;
}

/// The root page of `rows` and, for each of `names`, its column in the rows'
/// records; false when the table is not a plain one of such columns.
bool rowsLayout(sqlite3* db, const std::vector<std::string>& names, std::uint32_t& root, std::vector<int>& physical)
{
    Stmt schema = prepare(db, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'rows'");
    if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW)
        return false;
    root = static_cast<std::uint32_t>(sqlite3_column_int64(schema.get(), 0));
    Stmt info = prepare(db, "SELECT hidden, name, pk FROM pragma_table_xinfo('rows')");
    if (!info)
        return false;
    std::vector<std::string> columns;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
        // A column that is the row id, or one not stored in the record, is read through SQLite.
        if (!n || sqlite3_column_int(info.get(), 2) != 0 || sqlite3_column_int(info.get(), 0) != 0 ||
            columns.size() >= 64)
            return false;
        columns.emplace_back(n);
    }
    physical.clear();
    for (const std::string& name : names) {
        int found = -1;
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (sqlite3_stricmp(columns[c].c_str(), name.c_str()) == 0 && found < 0)
                found = static_cast<int>(c);
        if (found < 0 || found >= CurveTable::MaxFields * 8)
            return false;
        physical.push_back(found);
    }
    return true;
}

} // namespace

TableContent contentOf(const TableFileData& data)
{
    TableContent c;
    c.name = data.name;
    c.fields = &data.fields;
    c.rowCount = data.rowCount();
    const std::size_t nf = data.fields.size();
    c.row = [&data, nf](std::size_t r, std::uint8_t& nulls) {
        nulls = data.nulls[r];
        return data.values.data() + r * nf;
    };
    c.text = [&data, nf](std::size_t r, std::size_t f) -> const std::string& {
        return data.texts.at(static_cast<std::size_t>(data.values[r * nf + f]));
    };
    return c;
}

StagedTableFile stageTableFile(const std::string& finalPath, const TableContent& content)
{
    const auto fail = [&]() { return TableError(format(text::CannotWriteFile, finalPath)); };
    if (paths::folderExists(finalPath))
        throw fail(); // a folder is never replaced by a table

    std::vector<unsigned char> image;
    if (!buildImage(content, image))
        throw fail();

    StagedTableFile staged;
    staged.final = finalPath;
    staged.temp = finalPath + ".XXXXXX";
    const int fd = ::mkstemp(staged.temp.data());
    if (fd < 0)
        throw fail();
    struct stat st {};
    const bool ok = writeAll(fd, image.data(), image.size()) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(staged.temp.c_str());
        throw fail();
    }
    staged.inode = st.st_ino;
    staged.size = static_cast<std::uint64_t>(st.st_size);
    return staged;
}

void writeTableFile(const std::string& path, const TableContent& content)
{
    TableReplacement replacement(paths::folderOf(path));
    replacement.stage(path, content);
    replacement.commit();
}

void writeTableFile(const std::string& path, const TableFileData& data) { writeTableFile(path, contentOf(data)); }

namespace {

void readInto(const std::string& path, TableFileSink& sink, std::string* name)
{
    if (!paths::fileExists(path))
        throw TableError(format(text::CannotReadFile, path));
    const auto invalid = [&]() { return TableError(format(text::InvalidFile, path)); };
    Db db = openForReading(path);
    const Header header = readHeader(db.get(), path);
    if (name)
        *name = header.name;
    const std::vector<int> columns = sink.columns(header.fields);
    if (columns.empty() || columns.size() > static_cast<std::size_t>(CurveTable::MaxFields))
        throw invalid();
    for (int c : columns)
        if (c < 0 || static_cast<std::size_t>(c) >= header.fields.size())
            throw invalid();

    // The rows straight from the file's pages where they are laid out plainly.
    std::vector<std::string> names;
    for (int c : columns)
        names.push_back(header.fields[static_cast<std::size_t>(c)].name);
    std::vector<bool> text;
    for (int c : columns)
        text.push_back(header.fields[static_cast<std::size_t>(c)].type == FieldType::Text);
    const bool anyText = std::find(text.begin(), text.end(), true) != text.end();
    std::uint32_t root = 0;
    std::vector<int> physical;
    sqlite3_int64 size = 0;
    const unsigned char* image = sqlite3_serialize(db.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    // The page reader takes numbers only; rows with texts are read through SQLite.
    if (!anyText && image && rowsLayout(db.get(), names, root, physical) &&
        readRowTree(image, static_cast<std::size_t>(size), root, physical, sink))
        return;

    sink.reserve(countRows(db.get(), path));

    RowTaker taker{sink, 0, false, nullptr, std::move(text)};
    taker.width = static_cast<int>(columns.size());
    if (sqlite3_create_function_v2(db.get(), "quorvane_take_rows", taker.width, SQLITE_UTF8, &taker, nullptr,
                                   &RowTaker::step, &RowTaker::final, nullptr) != SQLITE_OK)
        throw invalid();
    std::string select = "SELECT quorvane_take_rows(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto c = static_cast<std::size_t>(columns[i]);
        if (c >= header.fields.size())
            throw invalid();
        select += (i ? ", " : "") + quoteIdentifier(header.fields[c].name);
    }
    // A table scan visits the rows in rowid order, the order they were written in.
    select += ") FROM rows NOT INDEXED";
    Stmt rows = prepare(db.get(), select);
    if (!rows)
        throw invalid();
    const int step = sqlite3_step(rows.get());
    if (taker.failure)
        std::rethrow_exception(taker.failure);
    if (step != SQLITE_ROW || taker.invalid)
        throw invalid();
}

} // namespace

void readTableFile(const std::string& path, TableFileSink& sink) { readInto(path, sink, nullptr); }

TableFileData readTableFile(const std::string& path)
{
    struct Whole final : TableFileSink {
        TableFileData data;
        std::vector<int> columns(const std::vector<FieldDef>& fileFields) override
        {
            data.fields = fileFields;
            std::vector<int> all(fileFields.size());
            for (std::size_t f = 0; f < all.size(); ++f)
                all[f] = static_cast<int>(f);
            return all;
        }
        void reserve(std::size_t rows) override
        {
            data.values.reserve(rows * data.fields.size());
            data.nulls.reserve(rows);
        }
        void row(const double* values, std::uint8_t nulls) override
        {
            data.values.insert(data.values.end(), values, values + data.fields.size());
            data.nulls.push_back(nulls);
        }
        double text(std::string_view value) override
        {
            data.texts.emplace_back(value);
            return static_cast<double>(data.texts.size() - 1);
        }
    } whole;
    readInto(path, whole, &whole.data.name);
    return std::move(whole.data);
}

std::size_t tableFileRowCount(const std::string& path)
{
    if (!paths::fileExists(path))
        throw TableError(format(text::CannotReadFile, path));
    configureLibrary();
    // Only the header and the pages of the row tree are touched: opened in
    // place, for one query, as a file that does not change meanwhile (no lock,
    // no search for a journal).
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                   nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        throw TableError(format(text::CannotReadFile, path));
    readHeader(db.get(), path);

    // The row count from the page headers of the mapped file, where its layout is plain.
    Stmt schema = prepare(db.get(), "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'rows'");
    if (schema && sqlite3_step(schema.get()) == SQLITE_ROW) {
        const auto root = static_cast<std::uint32_t>(sqlite3_column_int64(schema.get(), 0));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= 100) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            std::size_t rows = 0;
            const bool counted = map != MAP_FAILED &&
                                 countRowTree(static_cast<const unsigned char*>(map), size, root, rows);
            if (map != MAP_FAILED)
                ::munmap(map, size);
            ::close(fd);
            if (counted)
                return rows;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    return countRows(db.get(), path);
}

} // namespace quorvane::data
