// Reading the host's line-based files (probe scripts, scenarios, panel
// files): one rule for a whole number and one for splitting a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost {

// A whole number written in decimal (leading zeros are decimal too) or as 0x
// (or 0X) hexadecimal, with a leading '-' for a negative one. nullopt for
// anything else: other signs, spaces, an empty text, a value beyond long long.
std::optional<long long> wholeNumber(std::string_view text);

// The same, from lo to hi; false for anything else.
bool parseWhole(std::string_view text, long long lo, long long hi, long long& out);

// The same for a file's KEY (surrounding blanks allowed): throws
// std::invalid_argument "bad number 'TEXT' for KEY" or "KEY N is out of
// range (LO to HI)".
long long parseWhole(std::string_view text, long long lo, long long hi, const std::string& key);

// Throws std::invalid_argument(why): a line-based reader's fault, which
// its caller prefixes with the file and line.
[[noreturn]] void bad(const std::string& why);

// The line's words up to its first '#', split at white space.
std::vector<std::string> words(std::string_view line);

}  // namespace panelhost
