// Formula text to BIFF8 tokens: a recursive-descent parser over the operators by precedence.
#include "xls/formula_text/formula_text.h"
#include "xls/formula_text/text_support.h"

#include "xls/formula.h"
#include "xls/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace quorvane::xls::formula {

using namespace detail;

namespace {

// A parsed cell address. cellReference() sets `row` and `col` 0-based, and each flag says whether
// that part was typed without a "$".
struct CellRef {
    int row = 0, col = 0;
    bool rowRel = true, colRel = true;
};

// Compiles one formula in a single pass. Each precedence level calls the next tighter one for its
// operands and emits its operator after them, so tokens come out in postfix order. run() moves
// out_ and extra_ out and never resets pos_.
class Parser {
public:
    Parser(std::u16string_view text, SheetResolver* sheets) : s_(text), sheets_(sheets) {}

    CompiledFormula run()
    {
        // Blanks are allowed on both sides of the optional "=", so " = 1+2" compiles the same as
        // "1+2".
        skipBlanks();
        if (peek() == u'=')
            ++pos_;
        skipBlanks();
        if (atEnd())
            fail("empty formula");
        // The whole formula is compiled in value class; only function arguments switch to
        // reference class.
        comparison(ClassValue);
        skipBlanks();
        // Anything left over is an error. In "1 2" the blank is no intersection because a digit
        // follows it, so the parse stops after 1 and the 2 remains.
        if (!atEnd())
            fail("unexpected text at " + std::to_string(pos_));
        // The prefix is inserted last. Jump offsets and PtgMemFunc sizes count from their own
        // tokens, so moving the whole stream by four bytes leaves them valid.
        if (volatile_) {
            // PtgAttrVolatile leads the formula, so that it is calculated every time.
            const std::uint8_t attr[] = {PtgAttr, AttrVolatile, 0, 0};
            out_.insert(out_.begin(), std::begin(attr), std::end(attr));
        }
        return {std::move(out_), std::move(extra_)};
    }

private:
    bool atEnd() const noexcept { return pos_ >= s_.size(); }
    // Past the end this returns NUL, so lookahead never reads outside the text, and no character
    // test below accepts NUL.
    char16_t peek(std::size_t ahead = 0) const noexcept { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : u'\0'; }
    // Only space, LF and CR are skipped; a tab stops the parse.
    static bool isBlank(char16_t c) noexcept { return c == u' ' || c == u'\n' || c == u'\r'; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(s_[pos_]))
            ++pos_;
    }
    // Blanks are skipped first, so any operator may have blanks before it. The match is exact, and
    // a tail shorter than `op` compares unequal.
    bool accept(std::u16string_view op)
    {
        skipBlanks();
        if (s_.substr(pos_, op.size()) != op)
            return false;
        pos_ += op.size();
        return true;
    }
    void emit(std::uint8_t b) { out_.push_back(b); }
    void emit16(std::uint16_t v)
    {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void put16(std::vector<std::uint8_t>& v, std::uint16_t x)
    {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    }

    // Base id of the last token emitted since `from`, or nothing.
    std::optional<std::uint8_t> lastToken(std::size_t from) const
    {
        // Walks the tokens from `from` and keeps the base id of each, so the last token wins; an
        // empty range gives nothing.
        std::optional<std::uint8_t> last;
        const ByteSpan t(out_.data() + from, out_.size() - from);
        walk(t, [&](std::size_t, std::uint8_t id) { last = baseId(id); });
        return last;
    }
    // Decides whether an operand may stand in a union or intersection. PtgParen counts whatever
    // the parentheses hold, and 0x0F and 0x10 are what this parser emits for intersection and
    // union, so nested ones qualify.
    static bool yieldsReference(std::optional<std::uint8_t> base) noexcept
    {
        if (!base)
            return false;
        switch (*base) {
        case PtgRef:
        case PtgArea:
        case PtgRef3d:
        case PtgArea3d:
        case PtgName:
        case PtgNameX:
        case PtgParen:
        case 0x0F:
        case 0x10:
        case 0x11: return true;
        default: return false;
        }
    }
    // A union or intersection computes a reference: PtgMemFunc before its operands tells
    // how many bytes compute it.
    void announceReference(std::size_t start, std::uint8_t cls)
    {
        const std::size_t size = out_.size() - start;
        if (size > 0xFFFF)
            fail("reference expression too long");
        // The head is the PtgMemFunc id carrying `cls`, then the byte count, low byte first. For
        // "A1 B1" the count is 5 + 5 + 1 = 11.
        const std::uint8_t head[] = {static_cast<std::uint8_t>(0x29 - 0x20 + cls), static_cast<std::uint8_t>(size),
                                     static_cast<std::uint8_t>(size >> 8)};
        // The head goes in front of operands already emitted, because their size is only known
        // now; the count excludes the three head bytes.
        out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(start), std::begin(head), std::end(head));
    }

    // `cls` is the operand class the context asks for references: value for operators,
    // reference for function arguments.
    void comparison(std::uint8_t cls)
    {
        concat(cls);
        for (;;) {
            std::uint8_t op;
            // Two-character operators are tried before their one-character prefixes, so "<=" is
            // not read as "<" then "=". Comparisons chain to the left, so "1<2<3" emits 1 2 < 3 <.
            if (accept(u"<>"))
                op = 0x0E;
            else if (accept(u"<="))
                op = 0x0A;
            else if (accept(u">="))
                op = 0x0C;
            else if (accept(u"<"))
                op = 0x09;
            else if (accept(u">"))
                op = 0x0D;
            else if (accept(u"="))
                op = 0x0B;
            else
                return;
            // Each right operand is compiled in value class, whatever class the context asked for.
            concat(ClassValue);
            emit(op);
        }
    }
    void concat(std::uint8_t cls)
    {
        additive(cls);
        while (accept(u"&")) {
            additive(ClassValue);
            emit(0x08);
        }
    }
    void additive(std::uint8_t cls)
    {
        multiplicative(cls);
        for (;;) {
            if (accept(u"+")) {
                multiplicative(ClassValue);
                emit(PtgAdd);
            } else if (accept(u"-")) {
                multiplicative(ClassValue);
                emit(0x04);
            } else
                return;
        }
    }
    void multiplicative(std::uint8_t cls)
    {
        power(cls);
        for (;;) {
            if (accept(u"*")) {
                power(ClassValue);
                emit(0x05);
            } else if (accept(u"/")) {
                power(ClassValue);
                emit(0x06);
            } else
                return;
        }
    }
    // percent() and unary() sit below "^", so "-2^2" is (-2)^2, emitted as 2, unary minus, 2,
    // power.
    void power(std::uint8_t cls)
    {
        percent(cls);
        while (accept(u"^")) {
            percent(ClassValue);
            emit(0x07);
        }
    }
    void percent(std::uint8_t cls)
    {
        unary(cls);
        // Each "%" adds another percent token, so "50%%" applies it twice.
        while (accept(u"%"))
            emit(PtgPercent);
    }
    void unary(std::uint8_t cls)
    {
        // The recursion lets signs stack, as in "--A1", and each sign is emitted after its
        // operand.
        if (accept(u"-")) {
            unary(ClassValue);
            emit(PtgUminus);
        } else if (accept(u"+")) {
            unary(ClassValue);
            emit(PtgUplus);
        } else {
            intersection(cls);
        }
    }

    // True when blanks at pos_ are followed by the start of another reference, which
    // makes the blanks the intersection operator.
    bool blankIntersects() const noexcept
    {
        // This only looks ahead and never moves pos_; the caller skips the blanks once they are
        // known to be the operator.
        if (atEnd() || !isBlank(s_[pos_]))
            return false;
        std::size_t p = pos_;
        while (p < s_.size() && isBlank(s_[p]))
            ++p;
        if (p >= s_.size())
            return false;
        const char16_t c = s_[p];
        // The next character must be able to start a reference, name, quoted sheet or parenthesis.
        // In "A1 1" and "A1 + B1" that fails, so the blanks are ordinary.
        return c == u'$' || c == u'\'' || c == u'(' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
               c == u'_' || c >= 0x80;
    }

    void intersection(std::uint8_t cls)
    {
        const std::size_t start = out_.size();
        primary(cls);
        bool any = false;
        // The chain groups to the left: "A1 B1 C1" emits A1, B1, the operator, C1, the operator.
        while (blankIntersects()) {
            if (!yieldsReference(lastToken(start)))
                fail("intersection of something that is no reference");
            const std::size_t right = out_.size();
            skipBlanks();
            // The right operand is one primary, not a whole expression, so an operator after it
            // ends the chain.
            primary(ClassRef);
            if (!yieldsReference(lastToken(right)))
                fail("intersection with something that is no reference");
            emit(0x0F);
            any = true;
        }
        // Only a chain that really held an intersection gets the PtgMemFunc head; a lone operand
        // stays as it is.
        if (any)
            announceReference(start, cls);
    }

    // Operand tokens, with the class of the context, unless the whole expression is a
    // single operand of an operator (then value class was passed down).
    void primary(std::uint8_t cls)
    {
        skipBlanks();
        const char16_t c = peek();
        if (c == u'(') {
            ++pos_;
            const std::size_t start = out_.size();
            // The full grammar starts again inside parentheses. `start` marks where any union
            // operands begin.
            comparison(cls);
            // Directly inside parentheses "," joins references into a union.
            bool any = false;
            // Only here does "," mean union, because call() consumes commas between arguments
            // first. "SUM(A1,B1)" therefore has two arguments, while "SUM((A1,B1))" has one union.
            while (accept(u",")) {
                if (!yieldsReference(lastToken(start)))
                    fail("union of something that is no reference");
                const std::size_t right = out_.size();
                comparison(ClassRef);
                if (!yieldsReference(lastToken(right)))
                    fail("union with something that is no reference");
                emit(0x10);
                any = true;
            }
            // The head is placed before PtgParen is emitted, so its count covers the operands and
            // union tokens but not the parenthesis token.
            if (any)
                announceReference(start, cls);
            if (!accept(u")"))
                fail("missing )");
            emit(PtgParen);
            return;
        }
        if (c == u'{') {
            arrayConstant(cls);
            return;
        }
        if (c == u'"') {
            emitString(readString());
            return;
        }
        // A number starts with a digit, or with "." followed by a digit; unary() handles any sign.
        if ((c >= u'0' && c <= u'9') || (c == u'.' && peek(1) >= u'0' && peek(1) <= u'9')) {
            emitNumber(readNumber());
            return;
        }
        if (c == u'#') {
            emit(PtgErr);
            emit(readError());
            return;
        }
        if (c == u'\'') {
            quotedSheetReference(cls);
            return;
        }
        // Digits were taken as numbers above, so here a letter, "_", "." or a character from 0x80
        // up starts a name, reference or call.
        if (isNameChar(c) || c == u'$') {
            nameOrReference(cls);
            return;
        }
        fail("unexpected character at " + std::to_string(pos_));
    }

    static bool isNameChar(char16_t c) noexcept
    {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'.' || c >= 0x80;
    }

    std::u16string readString()
    {
        ++pos_;
        std::u16string text;
        for (;;) {
            if (atEnd())
                fail("unterminated string");
            const char16_t ch = s_[pos_++];
            if (ch == u'"') {
                // A doubled quote stands for one quote, so "a""b" reads as a"b.
                if (peek() == u'"') {
                    text.push_back(u'"');
                    ++pos_;
                    continue;
                }
                break;
            }
            text.push_back(ch);
        }
        // The limit counts characters after unescaping, which is what PtgStr's one-byte count can
        // hold.
        if (text.size() > 255)
            fail("string longer than 255 characters");
        return text;
    }

    // Count, option flags (bit 0: 16-bit characters), characters: PtgStr after its id,
    // and the string of an array constant after a 16-bit count.
    static void putString(std::vector<std::uint8_t>& v, const std::u16string& text, bool wideCount)
    {
        // A single character above 0xFF makes the whole string 16-bit; otherwise each character
        // takes one byte. "abc" as PtgStr is 3, 0, then three bytes.
        const bool wide = std::any_of(text.begin(), text.end(), [](char16_t ch) { return ch > 0xFF; });
        if (wideCount)
            put16(v, static_cast<std::uint16_t>(text.size()));
        else
            v.push_back(static_cast<std::uint8_t>(text.size()));
        v.push_back(wide ? 1 : 0);
        for (char16_t ch : text) {
            if (wide)
                put16(v, ch);
            else
                v.push_back(static_cast<std::uint8_t>(ch));
        }
    }
    void emitString(const std::u16string& text)
    {
        emit(PtgStr);
        putString(out_, text, false);
    }

    struct Number {
        double value;
        bool integral; // written without a point or an exponent
    };
    Number readNumber()
    {
        std::string digits;
        // Points are gathered with the digits. "1.2.3" is collected whole, and from_chars then
        // rejects it because it stops before the end.
        while (!atEnd() && ((s_[pos_] >= u'0' && s_[pos_] <= u'9') || s_[pos_] == u'.'))
            digits.push_back(static_cast<char>(s_[pos_++]));
        // The exponent is taken only if a digit, or a sign and a digit, follows the "E", so in
        // "2E" the "E" stays unread.
        if ((peek() == u'E' || peek() == u'e') &&
            ((peek(1) >= u'0' && peek(1) <= u'9') ||
             ((peek(1) == u'+' || peek(1) == u'-') && peek(2) >= u'0' && peek(2) <= u'9'))) {
            digits.push_back('e');
            ++pos_;
            if (peek() == u'+' || peek() == u'-')
                digits.push_back(static_cast<char>(s_[pos_++]));
            while (!atEnd() && s_[pos_] >= u'0' && s_[pos_] <= u'9')
                digits.push_back(static_cast<char>(s_[pos_++]));
        }
        double v = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // Overflow such as "1e999" fails as well, either as out of range or through the finiteness
        // test.
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || !std::isfinite(v))
            fail("bad number");
        return {v, digits.find_first_of(".e") == std::string::npos};
    }
    static void putDouble(std::vector<std::uint8_t>& out, double v)
    {
        std::uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        // Copies the IEEE bits and writes them low byte first, whatever the machine's byte order.
        std::memcpy(&bits, &v, sizeof v);
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void emitNumber(Number n)
    {
        // Plain integers from 0 to 65535 fit the three-byte PtgInt; "65536", "1.0" and "1e2"
        // become a PtgNum with eight bytes.
        if (n.integral && n.value >= 0 && n.value <= 65535 && n.value == std::floor(n.value)) {
            emit(PtgInt);
            emit16(static_cast<std::uint16_t>(n.value));
            return;
        }
        emit(PtgNum);
        putDouble(out_, n.value);
    }

    std::uint8_t readError()
    {
        // Entries are tried in table order with case ignored, and the first full match at pos_
        // wins; the size check skips entries longer than what is left of the text.
        for (const auto& [code, text] : Errors) {
            if (s_.size() - pos_ >= text.size() && equalNoCase(s_.substr(pos_, text.size()), text)) {
                pos_ += text.size();
                return code;
            }
        }
        fail("unknown error constant");
    }

    // {1,2;3,4}: PtgArray (7 unused bytes) in the tokens; in the extra data the number of
    // columns - 1 (8 bits), rows - 1 (16 bits), then the values row by row, each a type
    // byte (1 number, 2 string, 4 boolean, 16 error) and its data.
    void arrayConstant(std::uint8_t cls)
    {
        ++pos_;
        std::vector<std::uint8_t> values;
        // `cols` is fixed by the first row; `inRow` counts the values of the row being read.
        std::size_t cols = 0, rows = 0, inRow = 0;
        for (;;) {
            skipBlanks();
            const char16_t c = peek();
            if (c == u'"') {
                values.push_back(0x02);
                putString(values, readString(), true);
            } else if (c == u'#') {
                // Errors and booleans are padded with seven zero bytes, so every entry except a
                // string takes nine bytes, like a number.
                values.push_back(0x10);
                values.push_back(readError());
                values.insert(values.end(), 7, 0);
            } else if (c == u'-' || c == u'+' || (c >= u'0' && c <= u'9') || c == u'.') {
                // Array values are not expressions, so a sign is read here, and blanks may follow
                // it, as in "{- 1}".
                const bool negative = c == u'-';
                if (c == u'-' || c == u'+')
                    ++pos_;
                skipBlanks();
                if (!((peek() >= u'0' && peek() <= u'9') || peek() == u'.'))
                    fail("bad number in an array");
                const double v = readNumber().value;
                values.push_back(0x01);
                putDouble(values, negative ? -v : v);
            } else {
                // Anything else must be TRUE or FALSE. "{}" and "{A1}" fail because the word found
                // is empty or something else.
                std::size_t p = pos_;
                while (p < s_.size() && isNameChar(s_[p]))
                    ++p;
                const std::u16string_view word = s_.substr(pos_, p - pos_);
                if (!equalNoCase(word, u"TRUE") && !equalNoCase(word, u"FALSE"))
                    fail("an array holds only constants");
                pos_ = p;
                values.push_back(0x04);
                values.push_back(equalNoCase(word, u"TRUE") ? 1 : 0);
                values.insert(values.end(), 7, 0);
            }
            ++inRow;
            if (accept(u","))
                continue;
            // After a value, "," continues the row, ";" starts a new one and "}" ends the array.
            const bool rowEnds = accept(u";");
            if (!rowEnds && !accept(u"}"))
                fail("missing } after an array");
            // The first row fixes the column count, so "{1,2;3}" fails.
            if (rows == 0)
                cols = inRow;
            else if (inRow != cols)
                fail("array rows of different lengths");
            ++rows;
            inRow = 0;
            if (!rowEnds)
                break;
        }
        // These bounds let columns minus one fit in a byte and rows minus one in 16 bits.
        if (cols > 256 || rows > 65536)
            fail("array too large");
        // The token's seven bytes are unused; the size goes there too, as other programs
        // write it.
        emit(static_cast<std::uint8_t>(PtgArray - 0x20 + (cls == ClassRef ? ClassArray : cls)));
        // A reference class becomes array class for the token. The counts plus four zero bytes
        // fill its seven data bytes, so {1,2;3,4} gives extra data 1, 1, 0 followed by four
        // nine-byte numbers.
        emit(static_cast<std::uint8_t>(cols - 1));
        emit16(static_cast<std::uint16_t>(rows - 1));
        out_.insert(out_.end(), 4, 0);
        // The size also leads this array's block in extra_, so blocks follow the order of their
        // tokens.
        extra_.push_back(static_cast<std::uint8_t>(cols - 1));
        put16(extra_, static_cast<std::uint16_t>(rows - 1));
        extra_.insert(extra_.end(), values.begin(), values.end());
    }

    // "A1", "$A$1" at pos_, without moving when it is not one.
    std::optional<CellRef> cellReference()
    {
        // Works on a local position and commits to pos_ only on success, so callers can probe with
        // it.
        std::size_t p = pos_;
        CellRef r;
        if (p < s_.size() && s_[p] == u'$') {
            r.colRel = false;
            ++p;
        }
        int col = 0, letters = 0;
        // At most three letters are read. Here col is 1-based, so "IV" is 256 and "IW" (257) is
        // rejected, and "ABCD1" fails because no digit follows "ABC".
        while (p < s_.size() && upper(s_[p]) >= u'A' && upper(s_[p]) <= u'Z' && letters < 3) {
            col = col * 26 + (upper(s_[p]) - u'A' + 1);
            ++p;
            ++letters;
        }
        if (letters == 0 || col > 256)
            return std::nullopt;
        if (p < s_.size() && s_[p] == u'$') {
            r.rowRel = false;
            ++p;
        }
        long row = 0;
        int digits = 0;
        while (p < s_.size() && s_[p] >= u'0' && s_[p] <= u'9' && digits < 6) {
            row = row * 10 + (s_[p] - u'0');
            ++p;
            ++digits;
        }
        if (digits == 0 || row < 1 || row > 65536)
            return std::nullopt;
        // A name that merely begins like a reference ("A1B", "LOG10(") is not one.
        if (p < s_.size() && (isNameChar(s_[p]) || s_[p] == u'('))
            return std::nullopt;
        // Stored 0-based: "B3" gives col 1 and row 2.
        r.col = col - 1;
        r.row = static_cast<int>(row - 1);
        pos_ = p;
        return r;
    }

    static std::uint16_t colField(const CellRef& r)
    {
        // The low bits hold the column, plus 0x4000 for a relative column and 0x8000 for a
        // relative row. "A1" gives 0xC000, "$A1" 0x8000 and "$A$1" 0.
        return static_cast<std::uint16_t>(r.col | (r.colRel ? 0x4000 : 0) | (r.rowRel ? 0x8000 : 0));
    }

    void referenceOrArea(std::uint8_t cls, std::optional<std::uint16_t> ixti)
    {
        const std::optional<CellRef> a = cellReference();
        if (!a)
            fail("bad reference");
        std::optional<CellRef> b;
        // Blanks may come before ":". If no ":" follows, pos_ goes back so that those blanks can
        // still act as an intersection.
        const std::size_t afterFirst = pos_;
        skipBlanks();
        if (peek() != u':')
            pos_ = afterFirst;
        if (peek() == u':') {
            ++pos_;
            skipBlanks();
            b = cellReference();
            if (!b)
                fail("bad area");
        }
        // A cell is the id, an optional 16-bit EXTERNSHEET index, the row and the column field: 5
        // bytes, or 7 with a sheet.
        if (!b) {
            emit(static_cast<std::uint8_t>((ixti ? PtgRef3d : PtgRef) - 0x20 + cls));
            if (ixti)
                emit16(*ixti);
            emit16(static_cast<std::uint16_t>(a->row));
            emit16(colField(*a));
            return;
        }
        // An area stores both rows, then both column fields, as typed, so "B2:A1" keeps its
        // corners in that order; it takes 9 bytes, or 11 with a sheet.
        emit(static_cast<std::uint8_t>((ixti ? PtgArea3d : PtgArea) - 0x20 + cls));
        if (ixti)
            emit16(*ixti);
        emit16(static_cast<std::uint16_t>(a->row));
        emit16(static_cast<std::uint16_t>(b->row));
        emit16(colField(*a));
        emit16(colField(*b));
    }

    std::uint16_t sheetIndex(std::u16string_view name)
    {
        if (!sheets_)
            fail("references to other sheets need the workbook");
        const std::optional<std::uint16_t> ixti = sheets_->externSheetOf(name);
        if (!ixti)
            fail("unknown sheet " + toUtf8(name));
        return *ixti;
    }

    // A doubled apostrophe stands for one. The "!" must follow the closing quote directly, and a
    // cell or area must come next.
    void quotedSheetReference(std::uint8_t cls)
    {
        ++pos_;
        std::u16string name;
        for (;;) {
            if (atEnd())
                fail("unterminated sheet name");
            const char16_t ch = s_[pos_++];
            if (ch == u'\'') {
                if (peek() == u'\'') {
                    name.push_back(u'\'');
                    ++pos_;
                    continue;
                }
                break;
            }
            name.push_back(ch);
        }
        if (peek() != u'!')
            fail("missing ! after sheet name");
        ++pos_;
        referenceOrArea(cls, sheetIndex(name));
    }

    void nameOrReference(std::uint8_t cls)
    {
        const std::size_t start = pos_;
        // Text that reads as a cell reference wins over a name. pos_ is reset because
        // referenceOrArea() reads the first cell again.
        if (cellReference()) {
            pos_ = start;
            referenceOrArea(cls, std::nullopt);
            return;
        }
        if (peek() == u'$')
            fail("bad reference");
        std::size_t p = pos_;
        while (p < s_.size() && isNameChar(s_[p]))
            ++p;
        const std::u16string_view name = s_.substr(pos_, p - pos_);
        pos_ = p;
        // An unquoted word followed by "!" is a sheet name, as in Sheet2!A1.
        if (peek() == u'!') {
            ++pos_;
            referenceOrArea(cls, sheetIndex(name));
            return;
        }
        const std::size_t afterName = pos_;
        skipBlanks();
        if (peek() == u'(') {
            ++pos_;
            call(name);
            return;
        }
        pos_ = afterName; // blanks after a name may be an intersection
        // TRUE and FALSE without parentheses become PtgBool; followed by "(" they were taken as
        // calls above.
        if (equalNoCase(name, u"TRUE") || equalNoCase(name, u"FALSE")) {
            emit(PtgBool);
            emit(equalNoCase(name, u"TRUE") ? 1 : 0);
            return;
        }
        // Without a resolver no defined name is found, so any other word fails. A PtgName is its
        // id, the 16-bit index and two zero bytes.
        if (const std::optional<std::uint16_t> index = sheets_ ? sheets_->definedNameIndex(name) : std::nullopt) {
            emit(static_cast<std::uint8_t>(PtgName - 0x20 + cls));
            emit16(*index);
            emit16(0);
            return;
        }
        fail("unknown name " + toUtf8(name));
    }

    // Each argument is compiled on its own, so that the jumps of IF and CHOOSE can be
    // measured before they are written.
    std::vector<std::uint8_t> argument()
    {
        // out_ is swapped for an empty buffer, so the argument's size can be measured, including
        // any PtgMemFunc heads inserted in it. extra_ is not swapped, so array values still land
        // in token order.
        std::vector<std::uint8_t> saved = std::move(out_);
        out_.clear();
        skipBlanks();
        // An empty argument, as in "IF(A1,,2)", becomes PtgMissArg; other arguments are compiled
        // in reference class.
        if (peek() == u',' || peek() == u')')
            emit(PtgMissArg);
        else
            comparison(ClassRef);
        std::vector<std::uint8_t> arg = std::move(out_);
        out_ = std::move(saved);
        return arg;
    }

    void append(const std::vector<std::uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void emitAttr(std::uint8_t option, std::size_t value)
    {
        if (value > 0xFFFF)
            fail("formula too long for its jumps");
        emit(PtgAttr);
        emit(option);
        emit16(static_cast<std::uint16_t>(value));
    }

    void call(std::u16string_view name)
    {
        const FunctionInfo* f = functionByName(name);
        if (!f)
            fail("unknown function " + toUtf8(name));
        std::vector<std::vector<std::uint8_t>> args;
        skipBlanks();
        // Empty parentheses mean no arguments, while "F(,)" has two missing arguments.
        if (peek() == u')') {
            ++pos_;
        } else {
            for (;;) {
                args.push_back(argument());
                if (accept(u","))
                    continue;
                if (accept(u")"))
                    break;
                fail("missing ) after arguments of " + toUtf8(name));
            }
        }
        const std::size_t n = args.size();
        if (n < f->minArgs || n > f->maxArgs)
            fail("wrong number of arguments for " + toUtf8(name));
        // A call to any of these marks the whole formula for PtgAttrVolatile in run(), however
        // deeply it is nested.
        static constexpr std::array<std::uint16_t, 6> Volatile = {63,  74,  78,
                                                                  125, 148, 221}; // RAND NOW OFFSET CELL INDIRECT TODAY
        if (std::find(Volatile.begin(), Volatile.end(), f->id) != Volatile.end())
            volatile_ = true;

        // Both token kinds are four bytes. IF and CHOOSE have differing minimum and maximum
        // counts, so they always end in a PtgFuncVar, and the jump sizes rely on that.
        constexpr std::size_t AttrSize = 4, FuncVarSize = 4;
        if (f->id == 1) {
            // IF: condition, PtgAttrIf over the true branch to the false one, each branch
            // closed by a PtgAttrGoto to the last byte of the call. Offsets count from the
            // end of the attribute token.
            append(args[0]);
            // For "IF(A1,1,2)", whose branches are three-byte constants, the PtgAttrIf value is 3
            // + 4 = 7.
            emitAttr(AttrIf, args[1].size() + AttrSize);
            append(args[1]);
            // In that example the first goto carries 3 + (3 + 4) = 10 and the second carries 3,
            // both ending on the PtgFuncVar's last byte; without a false branch the first is just
            // 3.
            std::size_t rest = FuncVarSize - 1 + (n == 3 ? args[2].size() + AttrSize : 0);
            emitAttr(AttrGoto, rest);
            if (n == 3) {
                append(args[2]);
                emitAttr(AttrGoto, FuncVarSize - 1);
            }
        } else if (f->id == 100) {
            // CHOOSE: index, PtgAttrChoose with a table of n offsets (from the table's
            // start) to each case and one to the call; each case ends with a PtgAttrGoto.
            append(args[0]);
            const std::size_t cases = n - 1;
            emitAttr(AttrChoose, cases);
            // The table has two bytes per entry, so for "CHOOSE(i,a,b)" the first case starts at
            // 6, and each later case starts after the previous case and its goto.
            std::size_t at = 2 * (cases + 1);
            std::vector<std::size_t> starts;
            for (std::size_t i = 1; i < n; ++i) {
                starts.push_back(at);
                at += args[i].size() + AttrSize;
            }
            starts.push_back(at);
            for (std::size_t s : starts) {
                if (s > 0xFFFF)
                    fail("formula too long for its jumps");
                emit16(static_cast<std::uint16_t>(s));
            }
            for (std::size_t i = 1; i < n; ++i) {
                append(args[i]);
                // starts[i] is where this case's goto ends, so at - starts[i] is the distance
                // still to skip before the call.
                emitAttr(AttrGoto, at - (starts[i]) + FuncVarSize - 1);
            }
        } else {
            for (const auto& a : args)
                append(a);
            // A SUM of one argument is that argument plus PtgAttrSum, with no PtgFuncVar after it.
            if (f->id == 4 && n == 1) {
                emitAttr(AttrSum, 0); // a SUM of one argument
                return;
            }
        }
        // Fixed-count functions get the three-byte PtgFunc, others PtgFuncVar with the argument
        // count, both in value class.
        if (f->minArgs == f->maxArgs) {
            emit(PtgFunc - 0x20 + ClassValue);
            emit16(f->id);
        } else {
            emit(PtgFuncVar - 0x20 + ClassValue);
            emit(static_cast<std::uint8_t>(n));
            emit16(f->id);
        }
    }

    // The text is only viewed, so it must outlive the Parser; compileFormula() keeps both within
    // one call.
    std::u16string_view s_;
    SheetResolver* sheets_;
    std::size_t pos_ = 0;
    std::vector<std::uint8_t> out_;
    // Holds the values of every array constant, appended in parse order, which is also their token
    // order.
    std::vector<std::uint8_t> extra_;
    // call() sets this for a volatile function, and only the end of run() reads it.
    bool volatile_ = false;
};

} // namespace

std::vector<std::uint8_t> parseFormula(std::u16string_view text, SheetResolver* sheets)
{
    CompiledFormula f = compileFormula(text, sheets);
    // Any array constant leaves data in extra, and the tokens alone would lose its values.
    if (!f.extra.empty())
        fail("an array constant needs the extra data of its record");
    return std::move(f.tokens);
}

// Each call builds a fresh Parser, so no state carries from one formula to the next.
CompiledFormula compileFormula(std::u16string_view text, SheetResolver* sheets) { return Parser(text, sheets).run(); }

} // namespace quorvane::xls::formula
