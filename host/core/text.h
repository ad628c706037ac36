// Text that comes from outside panelhost, made safe to print: a module's
// 8-bit Windows Western text as UTF-8, a file name that may not be valid
// UTF-8, and a user's bad input quoted for a one-line message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panelhost {

// 8-bit Windows Western (code page 1252) text as UTF-8. Every byte has a
// character: the five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the control characters of the same number,
// as Windows itself converts them.
std::string westernToUtf8(std::string_view text);

// A name (a file path) for JSON and messages: valid UTF-8 stays as it is,
// every byte that is not part of a valid sequence becomes the four
// characters \xHH.
std::string escapedName(std::string_view name);

// 'text' in single quotes for a one-line message: printable ASCII as it
// is, every other byte as \xHH, and text beyond max bytes cut with "...".
std::string quote(std::string_view text, std::size_t max = 64);
// The same in double quotes ("text"), for messages that quote so.
std::string doubleQuote(std::string_view text, std::size_t max = 64);

// text without the blanks (space, tab, CR, LF) at its ends: a view into
// text, which must outlive it.
std::string_view trim(std::string_view text);
// text with ASCII letters in lower case (names compared without case).
std::string lower(std::string_view text);

}  // namespace panelhost
