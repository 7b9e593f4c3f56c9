// BIFF8 tokens to formula text: the token array evaluated on a stack of texts.
#include "xls/formula_text/formula_text.h"
#include "xls/formula_text/text_support.h"

#include "xls/formula.h"
#include "xls/records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace quorvane::xls::formula {

using namespace detail;

namespace {

// Whole numbers under 1e15 in magnitude print as integers, so 3.0 gives "3". Others take to_chars'
// shortest text with the exponent written "E" and a sign, so 1e20 gives "1E+20" and 1.5e-7 gives
// "1.5E-07".
std::u16string numberText(double v)
{
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return widen(std::to_string(static_cast<long long>(v)));
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (const std::size_t e = s.find('e'); e != std::string::npos) {
        s[e] = 'E';
        if (e + 1 < s.size() && s[e + 1] != '-' && s[e + 1] != '+')
            s.insert(e + 1, "+");
    }
    return widen(s);
}

// Bit 14 of colField clear makes the column absolute and bit 15 clear the row, while the low byte
// is the column and the row is zero-based. Row 0 with 0xC001 prints "B1"; with 0x0001 it prints
// "$B$1".
std::u16string cellText(std::uint16_t row, std::uint16_t colField)
{
    std::u16string t;
    if (!(colField & 0x4000))
        t += u'$';
    t += columnLetters(colField & 0x00FF);
    if (!(colField & 0x8000))
        t += u'$';
    t += widen(std::to_string(static_cast<int>(row) + 1));
    return t;
}

// A name made only of letters, digits, '_', '.', ':' or non-ASCII characters, and not starting
// with a digit, stays bare, so "Sheet1:Sheet3" from a sheet range gives "Sheet1:Sheet3!". Any
// other name is quoted with inner apostrophes doubled, so "it's" gives "'it''s'!".
std::u16string sheetText(const SheetResolver* sheets, std::uint16_t ixti)
{
    if (!sheets)
        fail("reference to another sheet without the workbook");
    const std::optional<std::u16string> name = sheets->sheetPrefix(ixti);
    if (!name)
        fail("reference to an unknown sheet entry");
    const bool plain = !name->empty() && std::all_of(name->begin(), name->end(), [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'.' || c == u':' || c >= 0x80;
    }) && !(name->front() >= u'0' && name->front() <= u'9');
    if (plain)
        return *name + u"!";
    std::u16string q = u"'";
    for (char16_t c : *name) {
        q += c;
        if (c == u'\'')
            q += c;
    }
    return q + u"'!";
}

} // namespace

// Counts in base 26 with no zero digit, taking the last letter from (c-1)%26 on each pass. Column
// 27 gives c=28, which yields 'B', then c=1, which yields 'A', so the result is "AB".
std::u16string columnLetters(int col)
{
    std::u16string t;
    int c = col + 1;
    while (c > 0) {
        t.insert(t.begin(), static_cast<char16_t>(u'A' + (c - 1) % 26));
        c = (c - 1) / 26;
    }
    return t;
}

namespace {

// The values of one array constant in a record's extra data, from `at`, as "{1,2;3,4}".
std::u16string arrayText(ByteSpan extra, std::size_t& at)
{
    // The header is one byte of columns minus one and two bytes of rows minus one. Each value then
    // has a type byte: a string has a 16-bit count, a flags byte (bit 0 set for 16-bit characters)
    // and its characters, while every other type takes 8 bytes. `at` moves past all bytes read, so
    // successive PtgArray tokens read successive constants.
    if (!fits(extra, at, 3))
        fail("array constant without its values");
    const std::size_t cols = extra[at] + 1u, rows = getU16(extra.data() + at + 1) + 1u;
    at += 3;
    std::u16string t = u"{";
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            if (c > 0)
                t += u',';
            if (!fits(extra, at, 1))
                fail("array constant cut short");
            const std::uint8_t type = extra[at++];
            if (type == 0x02) {
                if (!fits(extra, at, 3))
                    fail("array constant cut short");
                const std::size_t n = getU16(extra.data() + at);
                const bool wide = extra[at + 2] & 1;
                at += 3;
                if (!fits(extra, at, n * (wide ? 2 : 1)))
                    fail("array constant cut short");
                t += u'"';
                for (std::size_t i = 0; i < n; ++i) {
                    const char16_t ch = wide ? static_cast<char16_t>(getU16(extra.data() + at + 2 * i))
                                             : static_cast<char16_t>(extra[at + i]);
                    t += ch;
                    if (ch == u'"')
                        t += ch;
                }
                t += u'"';
                at += n * (wide ? 2 : 1);
                continue;
            }
            if (!fits(extra, at, 8))
                fail("array constant cut short");
            const std::uint8_t* d = extra.data() + at;
            at += 8;
            switch (type) {
            case 0x00: break; // an empty value shows nothing
            case 0x01: t += numberText(getF64(d)); break;
            case 0x04: t += d[0] ? u"TRUE" : u"FALSE"; break;
            case 0x10: {
                auto it = std::find_if(Errors.begin(), Errors.end(), [&](const auto& e) { return e.first == d[0]; });
                if (it == Errors.end())
                    fail("unknown error code in an array");
                t += it->second;
                break;
            }
            default: fail("unknown value type in an array");
            }
        }
        if (r + 1 < rows)
            t += u';';
    }
    return t + u"}";
}

// Two uppercase hex digits for the message, so 0x0A gives "0x0A".
std::string hex(std::uint8_t id)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[id >> 4] + digits[id & 0x0F];
}

} // namespace

// Reads the tokens in postfix order: operands push their text, operators and functions pop theirs
// and push the joined text. The tokens 1, 2, PtgAdd leave "1+2". Any other stack size than exactly
// one at the end fails.
std::u16string formulaText(ByteSpan t, const SheetResolver* sheets, ByteSpan extra)
{
    std::vector<std::u16string> stack;
    auto pop = [&]() {
        if (stack.empty())
            fail("token array does not balance");
        std::u16string v = std::move(stack.back());
        stack.pop_back();
        return v;
    };
    // Blanks and line breaks stored by PtgAttrSpace: before the next token, before the
    // closing parenthesis of the next one, and before the whole formula.
    std::u16string before, beforeClose, leading;
    // Empties the buffer it returns, so stored blanks are printed only once.
    auto take = [](std::u16string& s) { return std::exchange(s, std::u16string()); };
    auto needSheets = [&]() -> const SheetResolver& {
        if (!sheets)
            fail("a name or another sheet without the workbook");
        return *sheets;
    };
    // A single cursor into extra, shared by all PtgArray tokens in token order.
    std::size_t arrayAt = 0;
    std::size_t off = 0;
    while (off < t.size()) {
        const std::optional<std::size_t> size = tokenSize(t, off);
        if (!size)
            fail("token cut short or unknown");
        const std::uint8_t id = t[off];
        const std::uint8_t base = baseId(id);
        const std::uint8_t* d = t.data() + off + 1;
        // The right operand was pushed last, so it is popped first. Stored blanks go before the
        // operator: "A1", "B1" and PtgAdd after one blank give "A1 +B1".
        if (base >= PtgAdd && base <= PtgRange) {
            std::u16string rhs = pop(), lhs = pop();
            stack.push_back(lhs + take(before) + std::u16string(BinaryText[base - PtgAdd]) + rhs);
        } else {
            switch (base) {
            case PtgUplus: stack.push_back(take(before) + u"+" + pop()); break;
            case PtgUminus: stack.push_back(take(before) + u"-" + pop()); break;
            case PtgPercent: stack.push_back(pop() + take(before) + u"%"); break;
            case PtgParen: stack.push_back(take(before) + u"(" + pop() + take(beforeClose) + u")"); break;
            // Pushes only the stored blanks, which leaves an empty argument, as in IF(A1,,2).
            case PtgMissArg: stack.push_back(take(before)); break;
            case PtgStr: {
                // The token holds an 8-bit count, a flags byte (bit 0 set for 16-bit characters),
                // then the characters. Quotes are doubled, so a"b prints "a""b".
                const std::size_t n = d[0];
                const bool wide = d[1] & 1;
                std::u16string s = take(before) + u"\"";
                for (std::size_t i = 0; i < n; ++i) {
                    const char16_t ch = wide ? static_cast<char16_t>(getU16(d + 2 + 2 * i))
                                             : static_cast<char16_t>(d[2 + i]);
                    s += ch;
                    if (ch == u'"')
                        s += ch;
                }
                stack.push_back(s + u"\"");
                break;
            }
            case PtgAttr:
                if (d[0] & AttrSum) {
                    // A one-argument SUM stored as an attribute.
                    stack.push_back(take(before) + u"SUM(" + pop() + take(beforeClose) + u")");
                } else if (d[0] & AttrSpace) {
                    // d[1] is the kind and d[2] the count. Odd kinds store line breaks and even
                    // ones blanks. Kinds 0..3 go before the next token, 4..5 before its closing
                    // parenthesis, and higher ones after the "=". Kind 1 with count 2 puts two
                    // line breaks before the next token.
                    const std::u16string blanks(d[2], d[1] % 2 ? u'\n' : u' ');
                    if (d[1] <= 3)
                        before += blanks;
                    else if (d[1] <= 5)
                        beforeClose += blanks;
                    else
                        leading += blanks;
                }
                // Jumps and volatility show nothing.
                break;
            case PtgErr: {
                auto it = std::find_if(Errors.begin(), Errors.end(), [&](const auto& e) { return e.first == d[0]; });
                if (it == Errors.end())
                    fail("unknown error code");
                stack.push_back(take(before) + std::u16string(it->second));
                break;
            }
            case PtgBool: stack.push_back(take(before) + (d[0] ? u"TRUE" : u"FALSE")); break;
            // The value is unsigned, 0..65535.
            case PtgInt: stack.push_back(take(before) + widen(std::to_string(getU16(d)))); break;
            case PtgNum: stack.push_back(take(before) + numberText(getF64(d))); break;
            case PtgArray: stack.push_back(take(before) + arrayText(extra, arrayAt)); break;
            case PtgFunc:
            case PtgFuncVar: {
                const bool var = base == PtgFuncVar;
                // PtgFuncVar has an argument-count byte before the function number. The top bit of
                // the number is masked off.
                const std::uint16_t fid = static_cast<std::uint16_t>(getU16(d + (var ? 1 : 0)) & 0x7FFF);
                // Function 255 calls the add-in or macro function its first argument names.
                constexpr std::uint16_t UserFunction = 255;
                const FunctionInfo* f = functionById(fid);
                if (!f && !(var && fid == UserFunction))
                    fail("unknown function " + std::to_string(fid));
                // A fixed function takes minArgs arguments; a variable one takes the low 7 bits of
                // its count byte.
                const std::size_t n = var ? (d[0] & 0x7F) : f->minArgs;
                // Function 255 needs at least the argument that holds its name.
                if (n > stack.size() || (!f && n == 0))
                    fail("token array does not balance");
                std::size_t first = stack.size() - n;
                // For function 255, the lowest of its arguments becomes the name instead of an
                // argument: "MYFN", "1", "2" with n=3 give "MYFN(1,2)".
                std::u16string name = f ? widen(f->name) : stack[first++];
                std::u16string args;
                for (std::size_t i = first; i < stack.size(); ++i)
                    args += (i == first ? u"" : u",") + stack[i];
                stack.resize(stack.size() - n);
                stack.push_back(take(before) + name + u"(" + args + take(beforeClose) + u")");
                break;
            }
            case PtgName: {
                const std::optional<std::u16string> name = needSheets().definedName(getU16(d));
                if (!name)
                    fail("unknown defined name " + std::to_string(getU16(d)));
                stack.push_back(take(before) + *name);
                break;
            }
            case PtgNameX: {
                const std::optional<std::u16string> name = needSheets().externName(getU16(d), getU16(d + 2));
                if (!name)
                    fail("unknown external name " + std::to_string(getU16(d + 2)));
                stack.push_back(take(before) + *name);
                break;
            }
            // Two bytes of row, then the column field.
            case PtgRef: stack.push_back(take(before) + cellText(getU16(d), getU16(d + 2))); break;
            case PtgArea:
                // The bytes are first row, last row, first column, last column, each 16 bits.
                stack.push_back(take(before) + cellText(getU16(d), getU16(d + 4)) + u":" +
                                cellText(getU16(d + 2), getU16(d + 6)));
                break;
            case PtgRef3d:
                // The sheet entry index comes first, before the same fields as PtgRef or PtgArea.
                stack.push_back(take(before) + sheetText(sheets, getU16(d)) + cellText(getU16(d + 2), getU16(d + 4)));
                break;
            case PtgArea3d:
                stack.push_back(take(before) + sheetText(sheets, getU16(d)) + cellText(getU16(d + 2), getU16(d + 6)) +
                                u":" + cellText(getU16(d + 4), getU16(d + 8)));
                break;
            case PtgRefErr:
            case PtgAreaErr: stack.push_back(take(before) + u"#REF!"); break;
            case PtgRefErr3d:
            case PtgAreaErr3d: stack.push_back(take(before) + sheetText(sheets, getU16(d)) + u"#REF!"); break;
            case 0x26:
            case 0x27:
            case 0x28:
            case 0x29:
            case 0x2E:
            // These push nothing; their bytes are skipped by size like any other token.
            case 0x2F: break; // the sub-expression that follows stands for itself
            default: fail("token " + hex(id) + " has no text");
            }
        }
        off += *size;
    }
    if (stack.size() != 1)
        fail("token array does not balance");
    // Blanks stored for the whole formula follow the "=".
    return u"=" + leading + stack.back();
}

std::u16string formulaText(const TFormulaRecord& f, const SheetResolver* sheets)
{
    return formulaText(f.tokens(), sheets, f.extraData());
}

} // namespace quorvane::xls::formula
