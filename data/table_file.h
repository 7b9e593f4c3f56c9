#pragma once
// The internal file of a curve table: an SQLite 3 database holding one table.
//
//   quorvane_table(key, value)          "format" = "Quorvane curve table", "version" = "1", "name"
//   fields(position, name, type)        type "float", "smallint" or "text", position from 0
//   rows(<one column per field>)        rows in Age order (rowid order), NULL for an empty field
//
// Row columns carry no declared type, so each double is stored as the 8-byte
// value that was bound (REAL affinity would store integral values as integers
// and lose the sign of -0.0).
//
// A file is built in memory and written with one write: to a temporary file
// beside its final name ("<name>.XXXXXX"), synced, then renamed over the former
// file (see table_replacement.h for several files replaced together). Reading
// takes the whole file into memory and hands the rows straight to the caller's
// storage.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/curve_table.h"

namespace quorvane::data {

/// Rows of a table in flat form: values[row * fields + f], nulls[row] bit f. The
/// value of a text field is the position of its text in `texts`.
struct TableFileData {
    std::string name;
    std::vector<FieldDef> fields;
    std::vector<double> values;
    std::vector<std::uint8_t> nulls;
    std::vector<std::string> texts;
    std::size_t rowCount() const { return nulls.size(); }
};

/// What the writer reads of a table, in place: its name, fields and rows.
struct TableContent {
    std::string_view name;
    const std::vector<FieldDef>* fields = nullptr;
    std::size_t rowCount = 0;
    /// Row r: its values in field order, and its empty fields as bits of `nulls`.
    std::function<const double*(std::size_t r, std::uint8_t& nulls)> row;
    /// The text of field f of row r, for a text field that is not empty.
    std::function<const std::string&(std::size_t r, std::size_t f)> text;
};

TableContent contentOf(const TableFileData& data);

/// A table file written beside its final name and synced, not yet in its place.
struct StagedTableFile {
    std::string temp;        ///< full path of the temporary file
    std::string final;       ///< full path it will replace
    std::uint64_t inode = 0; ///< the temporary file's inode, which the renamed file keeps
    std::uint64_t size = 0;
};

/// Writes the table file as a temporary file beside `finalPath` and syncs it.
/// Throws TableError (CannotWriteFile, naming `finalPath`) and leaves nothing
/// behind when anything fails; a folder standing at `finalPath` fails too.
StagedTableFile stageTableFile(const std::string& finalPath, const TableContent& content);

/// Writes the table file, replacing any former file at `path` in one step;
/// throws TableError (CannotWriteFile) and leaves the former file untouched when
/// anything fails.
void writeTableFile(const std::string& path, const TableContent& content);
void writeTableFile(const std::string& path, const TableFileData& data);

/// Receives a table file's rows as they are read, into its own storage.
class TableFileSink {
public:
    virtual ~TableFileSink() = default;
    /// The file's fields. Returns the file's field index of each value the sink
    /// takes per row (at most CurveTable::MaxFields), or throws to refuse the file.
    virtual std::vector<int> columns(const std::vector<FieldDef>& fileFields) = 0;
    /// Called once before the rows, with their number.
    virtual void reserve(std::size_t rows) = 0;
    /// One row, in rowid order: the values columns() asked for, in that order,
    /// and bit i of `nulls` set when the i-th of them is empty (its value 0).
    virtual void row(const double* values, std::uint8_t nulls) = 0;
    /// A text of a text field of the row to come: the sink keeps it and returns
    /// the value that stands for it in that row. Without text fields never called.
    virtual double text(std::string_view value)
    {
        (void)value;
        throw std::logic_error("a sink of numbers was given a text");
    }
};

/// Reads a table file into `sink`; throws TableError (CannotReadFile for a
/// missing or unreadable file, InvalidFile for a file that is not a valid
/// table file) or what the sink throws.
void readTableFile(const std::string& path, TableFileSink& sink);

/// Reads a table file whole.
TableFileData readTableFile(const std::string& path);

/// The number of rows of a valid table file, without reading them; throws as readTableFile.
std::size_t tableFileRowCount(const std::string& path);

} // namespace quorvane::data
