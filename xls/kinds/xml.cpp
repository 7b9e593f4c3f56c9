#include "xls/kinds/xml.h"

#include "xls/kinds/zip.h"

#include "xls/errors.h"
#include "xls/messages.h"

#include <expat.h>
#include <pugixml.hpp>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace quorvane::xls::kinds {

std::string_view localName(std::string_view qualified) noexcept
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

const char* XmlAttributes::find(std::string_view name) const noexcept
{
    for (const Attribute* a = begin_; a != end_; ++a)
        if (a->name == name)
            return a->value;
    return nullptr;
}

std::string_view XmlAttributes::get(std::string_view name) const noexcept
{
    const char* v = find(name);
    return v ? std::string_view(v) : std::string_view();
}

namespace {

// A NUL-terminated qualified name and its local part, in one pass over it.
struct Names {
    std::string_view qualified, local;
};
inline Names namesOf(const char* q) noexcept
{
    const char* local = q;
    const char* p = q;
    for (; *p; ++p)
        if (*p == ':')
            local = p + 1;
    return {std::string_view(q, static_cast<std::size_t>(p - q)),
            std::string_view(local, static_cast<std::size_t>(p - local))};
}

[[noreturn]] void damaged(const std::string& path, const std::string& part)
{
    throw RecordError(formatMessage(msg::PartDamaged, path.c_str(), part.c_str()));
}

[[noreturn]] void documentType(const std::string& path, const std::string& part)
{
    throw RecordError(formatMessage(msg::DocumentTypeRefused, path.c_str(), part.c_str()));
}

// --- whole parts: pugixml --------------------------------------------------

// The memory of one whole-part parse: the document pugixml builds takes about five times
// the part's text, and an ordinary heap would have the system fault in each of its 4 KB
// pages one by one, which costs as much as the parse itself. Here it comes from a few
// large blocks, as huge pages where the system allows, and goes back in one piece when
// the parse ends (pugixml's own frees are then nothing to do).
class ParseArena {
public:
    static constexpr std::size_t Alignment = std::size_t{2} << 20; // a huge page

    explicit ParseArena(std::size_t expected) : blockSize_(roundUp(std::max<std::size_t>(expected, Alignment))) {}
    ~ParseArena()
    {
        for (void* b : blocks_)
            std::free(b);
    }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    void* allocate(std::size_t n)
    {
        n = (n + 15) & ~std::size_t{15};
        if (n > left_) {
            const std::size_t size = roundUp(std::max(n, blockSize_));
            void* block = std::aligned_alloc(Alignment, size);
            if (!block)
                return nullptr;
            ::madvise(block, size, MADV_HUGEPAGE);
            blocks_.push_back(block);
            ends_.push_back(static_cast<char*>(block) + size);
            next_ = static_cast<char*>(block);
            left_ = size;
        }
        void* p = next_;
        next_ += n;
        left_ -= n;
        return p;
    }
    bool owns(const void* p) const noexcept
    {
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            if (p >= blocks_[i] && p < ends_[i])
                return true;
        return false;
    }

    static ParseArena*& current() noexcept
    {
        thread_local ParseArena* arena = nullptr;
        return arena;
    }

private:
    static std::size_t roundUp(std::size_t n) noexcept { return (n + Alignment - 1) / Alignment * Alignment; }

    std::size_t blockSize_;
    std::vector<void*> blocks_;
    std::vector<char*> ends_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

void* arenaAllocate(std::size_t n)
{
    ParseArena* a = ParseArena::current();
    return a ? a->allocate(n) : std::malloc(n);
}

void arenaDeallocate(void* p)
{
    ParseArena* a = ParseArena::current();
    if (!a || !a->owns(p))
        std::free(p);
}

// pugixml takes its memory through these from the first parse on: the heap as before,
// an arena while one is current.
void useArenas()
{
    static const bool set = [] {
        pugi::set_memory_management_functions(&arenaAllocate, &arenaDeallocate);
        return true;
    }();
    (void)set;
}

// Makes `arena` current for the thread while it lives.
class ArenaScope {
public:
    explicit ArenaScope(ParseArena& a) noexcept : previous_(ParseArena::current()) { ParseArena::current() = &a; }
    ~ArenaScope() { ParseArena::current() = previous_; }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    ParseArena* previous_;
};

void parseWhole(char* text, std::size_t size, const std::string& path, const std::string& part, XmlHandler& handler)
{
    pugi::xml_document doc;
    // Whitespace between elements is kept as text: a text of blanks only is a value. An
    // element's first text is held in the element itself (a node less per value).
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata |
                             pugi::parse_embed_pcdata;
    if (!doc.load_buffer_inplace(text, size, options, pugi::encoding_auto))
        damaged(path, part);
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            documentType(path, part);
    if (!doc.document_element())
        damaged(path, part);

    // Depth first without recursion: a hostile part may nest as deep as it likes.
    std::vector<XmlAttributes::Attribute> attributes;
    pugi::xml_node node = doc.first_child();
    while (node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_element) {
            attributes.clear();
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                const Names n = namesOf(a.name());
                attributes.push_back({n.qualified, n.local, a.value()});
            }
            handler.startElement(namesOf(node.name()).local,
                                 XmlAttributes(attributes.data(), attributes.data() + attributes.size()));
            if (const char* text = node.value(); *text)
                handler.characters(text);
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                continue;
            }
            handler.endElement(namesOf(node.name()).local);
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            handler.characters(node.value());
        }
        for (;;) {
            if (pugi::xml_node next = node.next_sibling()) {
                node = next;
                break;
            }
            node = node.parent();
            if (!node || node.type() == pugi::node_document) {
                node = pugi::xml_node();
                break;
            }
            handler.endElement(namesOf(node.name()).local);
        }
    }
}

// --- streamed parts: expat -------------------------------------------------

class Streamer {
public:
    Streamer(XmlHandler& handler, const std::string& path, const std::string& part)
        : handler_(handler), path_(path), part_(part), parser_(XML_ParserCreate(nullptr))
    {
        if (!parser_)
            throw std::bad_alloc();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Streamer::onStart, &Streamer::onEnd);
        XML_SetCharacterDataHandler(parser_, &Streamer::onText);
        XML_SetStartDoctypeDeclHandler(parser_, &Streamer::onDoctype);
        XML_SetEntityDeclHandler(parser_, &Streamer::onEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Streamer() { XML_ParserFree(parser_); }
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    void feed(const char* data, std::size_t size)
    {
        // expat takes lengths as int: large pieces go in parts.
        constexpr std::size_t Piece = std::size_t{1} << 30;
        while (size > 0) {
            const std::size_t n = std::min(size, Piece);
            check(XML_Parse(parser_, data, static_cast<int>(n), XML_FALSE));
            data += n;
            size -= n;
        }
    }
    void finish() { check(XML_Parse(parser_, "", 0, XML_TRUE)); }

private:
    void stop() { XML_StopParser(parser_, XML_FALSE); }

    template <typename F>
    static void guarded(void* data, F f)
    {
        auto* self = static_cast<Streamer*>(data);
        try {
            f(*self);
        } catch (...) {
            self->failure_ = std::current_exception();
            self->stop();
        }
    }
    static void onStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        guarded(data, [&](Streamer& s) {
            s.attributes_.clear();
            for (const XML_Char** p = atts; p && *p; p += 2) {
                const Names n = namesOf(p[0]);
                s.attributes_.push_back({n.qualified, n.local, p[1]});
            }
            s.handler_.startElement(namesOf(name).local,
                                    XmlAttributes(s.attributes_.data(), s.attributes_.data() + s.attributes_.size()));
        });
    }
    static void onEnd(void* data, const XML_Char* name)
    {
        guarded(data, [&](Streamer& s) { s.handler_.endElement(namesOf(name).local); });
    }
    static void onText(void* data, const XML_Char* text, int len)
    {
        guarded(data,
                [&](Streamer& s) { s.handler_.characters(std::string_view(text, static_cast<std::size_t>(len))); });
    }
    static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto* self = static_cast<Streamer*>(data);
        self->doctype_ = true;
        self->stop();
    }
    static void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                         const XML_Char*, const XML_Char*)
    {
        auto* self = static_cast<Streamer*>(data);
        self->doctype_ = true;
        self->stop();
    }

    void check(XML_Status status)
    {
        if (failure_)
            std::rethrow_exception(failure_);
        if (doctype_)
            documentType(path_, part_);
        if (status == XML_STATUS_ERROR)
            damaged(path_, part_);
    }

    XmlHandler& handler_;
    const std::string& path_;
    const std::string& part_;
    XML_Parser parser_;
    std::vector<XmlAttributes::Attribute> attributes_;
    std::exception_ptr failure_; // thrown by the handler, passed on once expat has stopped
    bool doctype_ = false;
};

} // namespace

void parseXml(std::vector<char> text, const std::string& path, const std::string& part, XmlHandler& handler,
              bool stream)
{
    if (!stream) {
        parseWhole(text.data(), text.size(), path, part, handler);
        return;
    }
    Streamer s(handler, path, part);
    s.feed(text.data(), text.size());
    s.finish();
}

void parseXmlPart(ZipArchive& zip, const std::string& part, XmlHandler& handler)
{
    const std::uint64_t declared = zip.declaredSize(part);
    if (declared <= MaxDomPart) {
        useArenas();
        // The text and the document: about six times the text.
        ParseArena arena(static_cast<std::size_t>(declared) * 6);
        const ArenaScope scope(arena);
        char* text = static_cast<char*>(arena.allocate(static_cast<std::size_t>(declared) + 1));
        if (!text)
            throw std::bad_alloc();
        const std::size_t size = zip.readInto(part, text, static_cast<std::size_t>(declared));
        parseWhole(text, size, zip.path(), part, handler);
        return;
    }
    Streamer s(handler, zip.path(), part);
    zip.read(part, [&](const char* p, std::size_t n) { s.feed(p, n); });
    s.finish();
}

} // namespace quorvane::xls::kinds
