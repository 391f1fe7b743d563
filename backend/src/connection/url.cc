#include "connection/url.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "base/url_authority.h"

namespace zorv::connection {
namespace {

constexpr std::string_view kMask = "xxxxx";

struct UserInfoSpan {
  size_t begin;  // first character of the user information
  size_t end;    // the '@'
};

// The user information of one URL, if it has any.
std::optional<UserInfoSpan> FindUserInfo(std::string_view url) {
  const base::TextSpan authority = base::FindUrlAuthority(url);
  std::string_view host_part = url.substr(authority.begin, authority.end - authority.begin);
  size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return UserInfoSpan{authority.begin, authority.begin + at};
}

std::string RedactOne(std::string_view url) {
  auto span = FindUserInfo(url);
  if (!span) return std::string(url);
  std::string_view info = url.substr(span->begin, span->end - span->begin);
  std::string out(url.substr(0, span->begin));
  size_t colon = info.find(':');
  if (colon != std::string_view::npos) {
    out.append(info.substr(0, colon)).append(":");
  }
  out.append(kMask);
  out.append(url.substr(span->end));
  return out;
}

std::vector<std::string_view> SplitList(std::string_view urls) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t comma = urls.find(',', start);
    parts.push_back(urls.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

std::string_view UserInfo(std::string_view url, const UserInfoSpan& span) {
  return url.substr(span.begin, span.end - span.begin);
}

// The redacted user information of each stored URL that has some, with the
// user information it stands for.
std::map<std::string, std::string, std::less<>> RedactedUserInfo(std::string_view stored_urls) {
  std::map<std::string, std::string, std::less<>> originals;
  for (std::string_view stored : SplitList(stored_urls)) {
    auto span = FindUserInfo(stored);
    if (!span) continue;
    std::string redacted = RedactOne(stored);
    auto redacted_span = FindUserInfo(redacted);
    originals.emplace(std::string(UserInfo(redacted, *redacted_span)), std::string(UserInfo(stored, *span)));
  }
  return originals;
}

}  // namespace

bool UsesRedactedUserInfo(std::string_view urls, std::string_view stored_urls) {
  const auto originals = RedactedUserInfo(stored_urls);
  for (std::string_view url : SplitList(urls)) {
    auto span = FindUserInfo(url);
    if (span && originals.contains(UserInfo(url, *span))) return true;
  }
  return false;
}

std::string RestoreRedactedUserInfo(std::string_view urls, std::string_view stored_urls) {
  // Redacted user information -> the stored one it stands for.
  const auto originals = RedactedUserInfo(stored_urls);
  std::string out;
  bool first = true;
  for (std::string_view url : SplitList(urls)) {
    if (!first) out += ',';
    first = false;
    auto span = FindUserInfo(url);
    auto original = span ? originals.find(UserInfo(url, *span)) : originals.end();
    if (original == originals.end()) {
      out += url;
      continue;
    }
    out.append(url.substr(0, span->begin)).append(original->second).append(url.substr(span->end));
  }
  return out;
}

std::string RedactURL(std::string_view urls) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t comma = urls.find(',', start);
    std::string_view one = urls.substr(start, comma == std::string_view::npos ? comma : comma - start);
    out += RedactOne(one);
    if (comma == std::string_view::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

bool HasURLUserInfo(std::string_view urls) {
  size_t start = 0;
  while (true) {
    size_t comma = urls.find(',', start);
    std::string_view one = urls.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (FindUserInfo(one)) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}


}  // namespace zorv::connection
