#include "xls/kinds/xml.h"

#include "xls/errors.h"
#include "xls/messages.h"

#include <expat.h>

#include <cstring>
#include <exception>

namespace quorvane::xls::kinds {

std::string_view localName(const char* qualified) noexcept
{
    const char* colon = std::strchr(qualified, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(qualified);
}

const char* XmlAttributes::find(std::string_view name) const noexcept
{
    for (const char** p = a_; p && *p; p += 2)
        if (localName(p[0]) == name)
            return p[1];
    return nullptr;
}

std::string_view XmlAttributes::get(std::string_view name) const noexcept
{
    const char* v = find(name);
    return v ? std::string_view(v) : std::string_view();
}

struct XmlParser::Impl {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::string path, part;
    std::exception_ptr failure; // thrown by the handler, passed on once expat has stopped
    bool doctype = false;

    void stop() { XML_StopParser(parser, XML_FALSE); }

    static void onStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* self = static_cast<Impl*>(data);
        try {
            self->handler->startElement(localName(name), XmlAttributes(atts));
        } catch (...) {
            self->failure = std::current_exception();
            self->stop();
        }
    }
    static void onEnd(void* data, const XML_Char* name)
    {
        auto* self = static_cast<Impl*>(data);
        try {
            self->handler->endElement(localName(name));
        } catch (...) {
            self->failure = std::current_exception();
            self->stop();
        }
    }
    static void onText(void* data, const XML_Char* s, int len)
    {
        auto* self = static_cast<Impl*>(data);
        try {
            self->handler->characters(std::string_view(s, static_cast<std::size_t>(len)));
        } catch (...) {
            self->failure = std::current_exception();
            self->stop();
        }
    }
    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto* self = static_cast<Impl*>(data);
        self->doctype = true;
        self->stop();
    }
    static void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*)
    {
        auto* self = static_cast<Impl*>(data);
        self->doctype = true;
        self->stop();
    }

    void check(XML_Status status)
    {
        if (failure)
            std::rethrow_exception(failure);
        if (doctype)
            throw RecordError(formatMessage(msg::DocumentTypeRefused, path.c_str(), part.c_str()));
        if (status == XML_STATUS_ERROR)
            throw RecordError(formatMessage(msg::PartDamaged, path.c_str(), part.c_str()));
    }
};

XmlParser::XmlParser(XmlHandler& handler, std::string path, std::string part) : impl_(new Impl)
{
    impl_->handler = &handler;
    impl_->path = std::move(path);
    impl_->part = std::move(part);
    impl_->parser = XML_ParserCreate("UTF-8");
    if (!impl_->parser) {
        delete impl_;
        throw std::bad_alloc();
    }
    XML_SetUserData(impl_->parser, impl_);
    XML_SetElementHandler(impl_->parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(impl_->parser, &Impl::onText);
    XML_SetStartDoctypeDeclHandler(impl_->parser, &Impl::onDoctype);
    XML_SetEntityDeclHandler(impl_->parser, &Impl::onEntity);
    XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlParser::~XmlParser()
{
    XML_ParserFree(impl_->parser);
    delete impl_;
}

void XmlParser::feed(const char* data, std::size_t size)
{
    // expat takes lengths as int: large pieces go in parts.
    constexpr std::size_t Piece = std::size_t{1} << 30;
    while (size > 0) {
        const std::size_t n = std::min(size, Piece);
        impl_->check(XML_Parse(impl_->parser, data, static_cast<int>(n), XML_FALSE));
        data += n;
        size -= n;
    }
}

void XmlParser::finish()
{
    impl_->check(XML_Parse(impl_->parser, "", 0, XML_TRUE));
}

} // namespace quorvane::xls::kinds
