#pragma once
// The XML parts of .xlsx and .ods workbooks, read as a stream of events.
//
// A part is parsed whole with pugixml when it inflates to at most MaxDomPart bytes (the
// parts of ordinary workbooks, sheets of a few hundred thousand rows included: pugixml
// is several times faster than a streaming parser here), and streamed through expat
// beyond that, in memory that does not grow with the part. Either way the handler
// hears the same events, in document order.
//
// Names reach the handler without their namespace prefix ("x:c" and "c" are both "c"):
// the parts are matched on the local names of their own vocabulary, which the writers
// prefix as they like. A part that declares a document type (and with it any entity) is
// refused before anything of it is used, so no entity can expand; the parts of these
// workbooks never have one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::xls::kinds {

class ZipArchive;

/// The local part of a qualified name.
std::string_view localName(std::string_view qualified) noexcept;

/// The attributes of one element.
class XmlAttributes {
public:
    struct Attribute {
        std::string_view qualified; ///< as written, prefix included
        std::string_view name;      ///< local name
        const char* value;
    };

    XmlAttributes(const Attribute* begin, const Attribute* end) noexcept : begin_(begin), end_(end) {}
    /// The value of the first attribute of local name `name`, or null.
    const char* find(std::string_view name) const noexcept;
    /// The same, as a view ("" when absent).
    std::string_view get(std::string_view name) const noexcept;
    const Attribute* begin() const noexcept { return begin_; }
    const Attribute* end() const noexcept { return end_; }

private:
    const Attribute* begin_;
    const Attribute* end_;
};

class XmlHandler {
public:
    virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    /// Character data, in pieces of any size (one text may come in several).
    virtual void characters(std::string_view text) = 0;

protected:
    ~XmlHandler() = default;
};

/// Parts up to this size are parsed whole.
inline constexpr std::uint64_t MaxDomPart = std::uint64_t{128} << 20;

/// Reads part `part` of `zip` through `handler`. Fails with RecordError "The file "%s" is
/// invalid: its part "%s" cannot be read" for malformed XML, DocumentTypeRefused, the
/// container's errors; an exception thrown by the handler passes on.
void parseXmlPart(ZipArchive& zip, const std::string& part, XmlHandler& handler);

/// The same for a part held in memory (`path` and `part` name it in messages); `stream`
/// forces the streaming parser whatever the size.
void parseXml(std::vector<char> text, const std::string& path, const std::string& part, XmlHandler& handler,
              bool stream = false);

} // namespace quorvane::xls::kinds
