// The one escaper of camsim's markup: text put into its web page (HTML) and into its ONVIF
// answers (XML). &#39; stands for the apostrophe, as HTML 4 has no &apos; and XML reads both.
#pragma once

#include <string>

namespace tessaly::camsim {

// `text` with &, <, >, " and ' written as character references. Cannot fail.
inline std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace tessaly::camsim
