#pragma once

#include <string>
#include <string_view>

namespace search {

// The text a reader sees in `html`, to be indexed or cut into snippets: no
// tags, attributes, comments, scripts or styles; character references
// (named, decimal, hexadecimal) decoded; block elements and line breaks
// keep the words on either side apart while inline ones (<b>, <a>, ...)
// join them; white space squeezed to single spaces and trimmed. Always
// well-formed UTF-8 (malformed bytes and invalid references as U+FFFD).
std::string PlainText(std::string_view html);

}  // namespace search
