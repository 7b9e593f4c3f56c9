#pragma once
// The number styles of an OpenDocument spreadsheet (number:number-style, date-style,
// time-style, percentage-style, currency-style, text-style, boolean-style), read from
// the XML events of a styles part and written as the format codes the number-format
// renderer takes ("0.00", "#,##0", "0.00%", "dd/mm/yyyy", "[hh]:mm:ss", "0.00;[RED]\-0.00").
#include "xls/kinds/xml.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::xls::kinds {

class NumberStyles {
public:
    /// Takes an element of a number style; false when the element belongs to none.
    bool start(std::string_view name, const XmlAttributes& a);
    /// Takes the end of an element; false when it belongs to no number style.
    bool end(std::string_view name);
    void characters(std::string_view s);

    /// The format code of the number style `name`; "General" for none or an unknown one.
    std::u16string code(const std::string& name) const;

private:
    struct Style {
        std::u16string body;
        std::u16string colour;                                 // "[RED]" and the like
        std::vector<std::pair<std::string, std::string>> maps; // condition, style applied
    };
    std::u16string codeOf(const std::string& name, int depth) const;
    void literal(std::u16string_view text);

    std::map<std::string, Style> styles_;
    Style current_;
    std::string currentName_;
    std::string kind_;    // the style element: "number-style", "date-style" ...
    std::string element_; // the element whose text is being read ("text", "currency-symbol" ...)
    std::string text_;
    int depth_ = 0; // elements open inside the current style
    bool truncateHours_ = true;
    bool general_ = false; // a number:number without decimal places: the general format
};

} // namespace quorvane::xls::kinds
