#pragma once
// The XML parts of .xlsx and .ods workbooks, read with expat as a stream of events.
//
// Names reach the handler without their namespace prefix ("x:c" and "c" are both "c"):
// the parts are matched on the local names of their own vocabulary, which the writers
// prefix as they like. A part that declares a document type (and with it any entity) is
// refused before anything of it is used, so no entity can expand; the parts of these
// workbooks never have one.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::xls::kinds {

/// The attributes of an element as expat gives them: name, value, name, value ..., null.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** a) noexcept : a_(a) {}
    /// The value of the attribute of local name `name`, or null.
    const char* find(std::string_view name) const noexcept;
    /// The same, as a view ("" when absent).
    std::string_view get(std::string_view name) const noexcept;
    const char** raw() const noexcept { return a_; }

private:
    const char** a_;
};

/// The local part of a qualified name.
std::string_view localName(const char* qualified) noexcept;

class XmlHandler {
public:
    virtual void startElement(std::string_view name, const XmlAttributes& attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    /// Character data, in pieces of any size (one text may come in several).
    virtual void characters(std::string_view text) = 0;

protected:
    ~XmlHandler() = default;
};

/// Parses one part, fed a piece at a time. Errors are RecordError with the text "The
/// file "%s" is invalid: its part "%s" cannot be read" (malformed XML) or DocumentTypeRefused;
/// an exception thrown by the handler stops the parse and passes on.
class XmlParser {
public:
    XmlParser(XmlHandler& handler, std::string path, std::string part);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    void feed(const char* data, std::size_t size);
    /// The end of the part: fails when the document is not complete.
    void finish();

private:
    struct Impl;
    Impl* impl_;
};

} // namespace quorvane::xls::kinds
