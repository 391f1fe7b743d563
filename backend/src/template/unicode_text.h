// Unicode helpers for the text functions: case mapping by the C library's
// UTF-8 character tables, and code point decoding and encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::tmpl {

std::string UnicodeLower(std::string_view text);
std::string UnicodeUpper(std::string_view text);
char32_t LowerRune(char32_t rune);
char32_t UpperRune(char32_t rune);
bool IsUpperRune(char32_t rune);
bool IsLetterOrDigitRune(char32_t rune);
bool IsSpaceRune(char32_t rune);

// Code points of text; a byte that starts no valid sequence is U+FFFD.
std::vector<char32_t> Runes(std::string_view text);
void AppendRune(char32_t rune, std::string& out);
std::string FromRunes(const std::vector<char32_t>& runes);

}  // namespace zorv::tmpl
