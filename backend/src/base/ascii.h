// Small text helpers for protocol texts (header names, methods, UUIDs, URLs):
// they compare and change case of ASCII letters only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::base {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
std::string AsciiToLower(std::string_view text);
std::string AsciiToUpper(std::string_view text);

// The text without ASCII white space (space, tab, line feed, carriage
// return, vertical tab, form feed) at either end.
std::string_view TrimSpace(std::string_view text);

// The pieces of text between separators, empty ones kept: "a..b" split at
// '.' is "a", "", "b"; an empty text is one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator);

// True when a byte of text is an ASCII control character: 0x00 to 0x1F
// (NUL, tab and line breaks included) or DEL (0x7F).
bool HasControlCharacter(std::string_view text);

// The text in double quotes with quotes, backslashes and control characters
// escaped by a backslash, the form error texts use to show a value.
std::string Quote(std::string_view text);

}  // namespace zorv::base
