// Where the authority (user information, host and port) of a URL lies:
// after "scheme://", or from the start when there is no scheme, up to the
// first '/', '?' or '#'. It reads what it is given and never fails.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorv::base {

struct TextSpan {
  size_t begin;
  size_t end;  // one past the last character
};

TextSpan FindUrlAuthority(std::string_view url);

}  // namespace zorv::base
