/*
 * Collects the number styles of an OpenDocument styles part from its XML element events and turns
 * each into a format-code string. start opens a style when it meets a style element outside any
 * style, and every nested element then appends its fragment to the body being built. characters
 * gathers the text of a text or currency-symbol element, and end hands that text to literal. When
 * the style's last element closes, end files the style under its name. code later assembles a
 * style's code, preceded by the codes its maps apply.
 */
#include "xls/kinds/odsformat.h"

#include "xls/text.h"

#include <algorithm>
#include <charconv>

namespace quorvane::xls::kinds {

namespace {

// The seven element names that open a style; start refuses any other element met outside a style,
// so the caller can handle it.
bool isStyleElement(std::string_view name) noexcept
{
    return name == "number-style" || name == "currency-style" || name == "percentage-style" || name == "date-style" ||
           name == "time-style" || name == "boolean-style" || name == "text-style";
}

int integerOf(std::string_view s, int absent) noexcept
{
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must parse, else the result is absent: "2.5" and " 3" give absent, "45"
    // gives 30 and "-2" gives 0.
    return ec == std::errc() && end == s.data() + s.size() ? std::clamp(v, 0, 30) : absent;
}

// The colour names a format code knows, for a number style's text colour.
std::u16string colourName(std::string_view rgb)
{
    // Only ASCII letters are lowered, so "#FF0000" matches "#ff0000"; an unlisted colour gives an
    // empty name, and the code then carries no colour.
    std::string lower(rgb);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    static constexpr std::pair<std::string_view, std::u16string_view> Names[] = {
        {"#000000", u"[BLACK]"},   {"#0000ff", u"[BLUE]"}, {"#00ffff", u"[CYAN]"},  {"#00ff00", u"[GREEN]"},
        {"#ff00ff", u"[MAGENTA]"}, {"#ff0000", u"[RED]"},  {"#ffffff", u"[WHITE]"}, {"#ffff00", u"[YELLOW]"}};
    for (const auto& [hex, name] : Names)
        if (lower == hex)
            return std::u16string(name);
    return {};
}

} // namespace

// In a percentage style the text 5"% becomes "5"\"%: the run is closed and quoted at the quote,
// and again at the percent sign.
void NumberStyles::literal(std::u16string_view text)
{
    // In quotes; a quote itself escaped. A percentage style's "%" is the format's own.
    std::u16string& out = current_.body;
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            out += u'"' + run + u'"';
        run.clear();
    };
    for (char16_t c : text) {
        if (c == u'"') {
            flush();
            out += u"\\\"";
        } else if (c == u'%' && kind_ == "percentage-style") {
            flush();
            out += u'%';
        } else {
            run.push_back(c);
        }
    }
    flush();
}

bool NumberStyles::start(std::string_view name, const XmlAttributes& a)
{
    if (depth_ == 0) {
        if (!isStyleElement(name))
            return false;
        // Every field of the previous style is reset here; truncateHours_ stays true unless the
        // attribute is exactly "false".
        current_ = Style();
        currentName_ = a.get("name");
        kind_ = name;
        truncateHours_ = a.get("truncate-on-overflow") != "false";
        general_ = false;
        depth_ = 1;
        return true;
    }
    // Every nested element counts, known or not, so the decrement in end closes the style exactly
    // at its own end tag.
    ++depth_;
    const auto longForm = [&] { return a.get("style") == "long"; };
    std::u16string& b = current_.body;
    if (name == "number") {
        const std::string_view places = a.get("decimal-places");
        const int integers = integerOf(a.get("min-integer-digits"), 0);
        // A number element with neither attribute stands for the general format;
        // min-integer-digits counts as given even when its value is empty.
        if (places.empty() && a.find("min-integer-digits") == nullptr) {
            general_ = true;
            b += u"General";
            return true;
        }
        const int decimals = integerOf(places, 0);
        // The minimum defaults to all places and never exceeds them: 3 places with a minimum of 1
        // give ".0##".
        const int minDecimals = std::min(integerOf(a.get("min-decimal-places"), decimals), decimals);
        const bool grouping = a.get("grouping") == "true";
        std::u16string whole;
        if (grouping) {
            whole = u"#,###";
            // Zeros replace "#,###" from the right, stepping over the comma: 1 digit gives
            // "#,##0", 4 give "0,000", and 6 add two in front for "000,000".
            for (int k = 0; k < std::min(integers, 4); ++k)
                whole[whole.size() - 1 - static_cast<std::size_t>(k) - (k >= 3 ? 1 : 0)] = u'0';
            for (int k = 4; k < integers; ++k)
                whole.insert(whole.begin(), u'0');
        } else {
            whole = integers > 0 ? std::u16string(static_cast<std::size_t>(integers), u'0') : u"#";
        }
        b += whole;
        if (decimals > 0)
            b += u"." + std::u16string(static_cast<std::size_t>(minDecimals), u'0') +
                 std::u16string(static_cast<std::size_t>(decimals - minDecimals), u'#');
    } else if (name == "scientific-number") {
        const int decimals = integerOf(a.get("decimal-places"), 0);
        const int integers = std::max(1, integerOf(a.get("min-integer-digits"), 1));
        const int exponent = std::max(1, integerOf(a.get("min-exponent-digits"), 2));
        b += std::u16string(static_cast<std::size_t>(integers), u'0');
        if (decimals > 0)
            b += u"." + std::u16string(static_cast<std::size_t>(decimals), u'0');
        b += u"E+" + std::u16string(static_cast<std::size_t>(exponent), u'0');
    } else if (name == "fraction") {
        const int integers = integerOf(a.get("min-integer-digits"), 0);
        const int numerator = std::max(1, integerOf(a.get("min-numerator-digits"), 1));
        const int denominator = std::max(1, integerOf(a.get("min-denominator-digits"), 1));
        b += (integers > 0 ? std::u16string(static_cast<std::size_t>(integers), u'0') : u"#") + u" " +
             std::u16string(static_cast<std::size_t>(numerator), u'?') + u"/";
        const std::string_view fixed = a.get("denominator-value");
        b += fixed.empty() ? std::u16string(static_cast<std::size_t>(denominator), u'?') : fromUtf8(fixed);
    } else if (name == "day") {
        b += longForm() ? u"dd" : u"d";
    } else if (name == "month") {
        const bool textual = a.get("textual") == "true";
        b += textual ? (longForm() ? u"mmmm" : u"mmm") : (longForm() ? u"mm" : u"m");
    } else if (name == "year") {
        b += longForm() ? u"yyyy" : u"yy";
    } else if (name == "day-of-week") {
        b += longForm() ? u"dddd" : u"ddd";
    } else if (name == "hours") {
        const std::u16string h = longForm() ? u"hh" : u"h";
        // Elapsed hours in brackets only for a time style whose truncate-on-overflow is "false"; a
        // long hours element then gives "[hh]".
        b += truncateHours_ || kind_ != "time-style" ? h : u"[" + h + u"]";
    } else if (name == "minutes") {
        b += longForm() ? u"mm" : u"m";
    } else if (name == "seconds") {
        b += longForm() ? u"ss" : u"s";
        if (const int decimals = integerOf(a.get("decimal-places"), 0); decimals > 0)
            b += u"." + std::u16string(static_cast<std::size_t>(decimals), u'0');
    } else if (name == "am-pm") {
        b += u"AM/PM";
    } else if (name == "text-content") {
        b += u"@";
    } else if (name == "text" || name == "currency-symbol") {
        // The text is gathered by characters and quoted by literal when end meets this element's
        // name.
        element_ = name;
        text_.clear();
    } else if (name == "text-properties") {
        // A later text-properties replaces the colour, and an unknown colour clears it.
        current_.colour = colourName(a.get("color"));
    } else if (name == "map") {
        current_.maps.emplace_back(std::string(a.get("condition")), std::string(a.get("apply-style-name")));
    }
    return true;
}

void NumberStyles::characters(std::string_view s)
{
    // text_ stops growing once it holds 1024 bytes; a chunk arriving below that is appended whole.
    if (depth_ > 0 && !element_.empty() && text_.size() < 1024)
        text_.append(s);
}

bool NumberStyles::end(std::string_view name)
{
    if (depth_ == 0)
        return false;
    if (name == element_) {
        literal(fromUtf8(text_));
        element_.clear();
    }
    if (--depth_ == 0) {
        if (kind_ == "boolean-style")
            current_.body = u"General";
        styles_[currentName_] = std::move(current_);
    }
    return true;
}

std::u16string NumberStyles::codeOf(const std::string& name, int depth) const
{
    const auto it = styles_.find(name);
    // A depth past 4 keeps maps that lead back to their own style from recursing without end.
    if (it == styles_.end() || depth > 4)
        return u"General";
    const Style& s = it->second;
    std::u16string own = s.body.empty() ? std::u16string(u"General") : s.colour + s.body;
    if (s.maps.empty())
        return own;
    std::u16string code;
    // Each map gives "[condition]code;" and the style's own code comes last; "value()" is dropped
    // and the first "!=" becomes "<>", so "value()<0" gives "[<0]".
    for (const auto& [condition, applied] : s.maps) {
        std::string c = condition;
        if (c.rfind("value()", 0) == 0)
            c = c.substr(7);
        if (const std::size_t ne = c.find("!="); ne != std::string::npos)
            c.replace(ne, 2, "<>");
        const std::u16string mapped = codeOf(applied, depth + 1);
        // A ">=0" map in first place loses its bracket: one map to a style "0.00" before an own
        // "[RED]0.00" gives "0.00;[RED]0.00".
        code += (c == ">=0" && code.empty() ? std::u16string() : u"[" + fromUtf8(c) + u"]") + mapped + u";";
    }
    return code + own;
}

std::u16string NumberStyles::code(const std::string& name) const
{
    return name.empty() ? std::u16string(u"General") : codeOf(name, 0);
}

} // namespace quorvane::xls::kinds
