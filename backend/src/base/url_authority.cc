#include "base/url_authority.h"

namespace zorv::base {

TextSpan FindUrlAuthority(std::string_view url) {
  size_t begin = url.find("://");
  begin = begin == std::string_view::npos ? 0 : begin + 3;
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return {begin, end};
}

}  // namespace zorv::base
