// Base64 with the standard alphabet (RFC 4648 section 4) and the URL and file
// name safe one (section 5), both written with "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::base {

std::string Base64Encode(std::string_view data);
std::string Base64UrlEncode(std::string_view data);

// Nothing when the text is not base64 of that alphabet. Padding is optional;
// a text whose length cannot come from whole bytes is refused.
std::optional<std::string> Base64Decode(std::string_view text);
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace zorv::base
