// UTF-8 helpers. Invalid input is never rejected: each byte that does not
// start a valid sequence stands for U+FFFD, as in the JSON the API writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::base {

// Length of the valid UTF-8 sequence at text[pos] (1 to 4), or 0 when the
// bytes there are not one (overlong forms and surrogates included).
size_t ValidUtf8Length(std::string_view text, size_t pos);

// Whether every byte of text belongs to a valid sequence.
bool IsValidUtf8(std::string_view text);

// The code points of text.
std::vector<char32_t> DecodeUtf8(std::string_view text);

// The text with every invalid byte replaced by U+FFFD.
std::string ToValidUtf8(std::string_view text);

}  // namespace zorv::base
