#pragma once
// Zip packages built in tests with libzip, for the cases no program writes on its own: a
// sheet larger than an Excel 97 workbook allows, parts that lie about their size, parts
// that are missing or broken, entities, sizes a sheet claims. `minimalXlsx` and
// `minimalOds` lay a workbook out as the spreadsheet programs do, with the parts given.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvane::test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool stored = false; ///< kept uncompressed (an OpenDocument mimetype)
};

/// The bytes of a zip archive holding `entries` in order.
inline std::vector<std::uint8_t> makeZip(const std::vector<ZipEntry>& entries)
{
    std::string path = (std::filesystem::temp_directory_path() / "quorvane-zip-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("no temporary file");
    ::close(fd);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_TRUNCATE | ZIP_CREATE, &error);
    if (!z)
        throw std::runtime_error("zip_open failed");
    for (const ZipEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0)
            throw std::runtime_error("zip_file_add failed");
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(z) != 0)
        throw std::runtime_error("zip_close failed");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// An .xlsx package with one worksheet per given sheet XML (named Sheet1, Sheet2 ...), and
/// the shared strings part when it is given.
inline std::vector<ZipEntry> minimalXlsx(const std::vector<std::string>& sheets, const std::string& sharedStrings = {})
{
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    std::string workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<ZipEntry> out{
        {"[Content_Types].xml", types},
        {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" +
                            relType +
                            "officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>"}};
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + relType + "worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
        out.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i]});
    }
    if (!sharedStrings.empty()) {
        rels += "<Relationship Id=\"rIdS\" Type=\"" + relType + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        out.push_back({"xl/sharedStrings.xml", sharedStrings});
    }
    out.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    out.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    return out;
}

/// A worksheet part around `sheetData` (the rows).
inline std::string sheetXml(const std::string& sheetData, const std::string& before = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           before + "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

/// An .ods package whose content.xml holds `tables` (table:table elements).
inline std::vector<ZipEntry> minimalOds(const std::string& tables)
{
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
        "<office:body><office:spreadsheet>" +
        tables + "</office:spreadsheet></office:body></office:document-content>";
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
            {"content.xml", content},
            {"META-INF/manifest.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
             "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
             "<manifest:file-entry manifest:full-path=\"/\" "
             "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
             "</manifest:manifest>"}};
}

/// `rows` rows of three numbers (k, k / 100, k * 0.25 for k = 1 .. rows) after a header
/// row Age, Ratio, Error, as sheet XML rows.
inline std::string numberRows(int rows)
{
    std::string out = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Age</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><t>Ratio</t></is></c>"
                      "<c r=\"C1\" t=\"inlineStr\"><is><t>Error</t></is></c></row>";
    char buf[256];
    for (int k = 1; k <= rows; ++k) {
        std::snprintf(buf, sizeof buf,
                      "<row r=\"%d\"><c r=\"A%d\"><v>%d</v></c><c r=\"B%d\"><v>%.17g</v></c>"
                      "<c r=\"C%d\"><v>%.17g</v></c></row>",
                      k + 1, k + 1, k, k + 1, k / 100.0, k + 1, k * 0.25);
        out += buf;
    }
    return out;
}

} // namespace quorvane::test
