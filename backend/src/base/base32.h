// Unpadded base32 with a caller-chosen alphabet of 32 characters: 5-bit
// groups, most significant first; a last partial group is filled with zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::base {

inline constexpr std::string_view kBase32StdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
inline constexpr std::string_view kBase32HexLowerAlphabet = "0123456789abcdefghijklmnopqrstuv";

std::string Base32Encode(std::span<const uint8_t> data, std::string_view alphabet);
// Nothing when the text holds a character outside the alphabet; trailing
// bits that do not fill a byte are dropped.
std::optional<std::vector<uint8_t>> Base32Decode(std::string_view text, std::string_view alphabet);

}  // namespace zorv::base
