#ifndef ZORV_SHELL_UTIL_UTF8_H_
#define ZORV_SHELL_UTIL_UTF8_H_

#include <string>
#include <string_view>

namespace zorv::util {

bool IsValidUtf8(std::string_view text);

// Valid UTF-8 is returned as it is; every invalid sequence becomes U+FFFD.
std::string DecodeUtf8Lossy(std::string_view bytes);

}  // namespace zorv::util

#endif  // ZORV_SHELL_UTIL_UTF8_H_
