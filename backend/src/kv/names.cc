/*
 * Builds the stream and subject names of buckets and keys, and validates the parts they are made
 * of. The builders only join strings, so the Validate functions have to run first on names from
 * outside. Character rules and length limits are separate checks; for a bucket name one call
 * covers both, while a key or filter also needs CheckKeyFits.
 */
#include "kv/names.h"

#include <string>

#include "natsutil/control_line.h"

namespace zorv::kv {
namespace {

bool IsBucketChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsKeyChar(char c) { return IsBucketChar(c) || c == '/' || c == '=' || c == '.'; }

bool IsKeyToken(std::string_view token) {
  if (token.empty()) return false;
  for (char c : token) {
    // The dot is a key character but separates tokens, so it is excluded here.
    if (c == '.' || !IsKeyChar(c)) return false;
  }
  return true;
}

}  // namespace

std::string StreamName(std::string_view bucket) { return kStreamPrefix + std::string(bucket); }

// The 3 here and in BucketOfStream is the length of kStreamPrefix and must change with it. A
// shorter name is compared whole and does not match.
bool IsBucketStream(std::string_view stream) { return stream.substr(0, 3) == kStreamPrefix; }

std::string BucketOfStream(std::string_view stream) {
  return std::string(IsBucketStream(stream) ? stream.substr(3) : stream);
}

std::string BucketSubjects(std::string_view bucket) { return "$KV." + std::string(bucket) + ".>"; }

std::string KeySubject(std::string_view bucket, std::string_view key) {
  return "$KV." + std::string(bucket) + "." + std::string(key);
}

base::Status ValidateBucketName(std::string_view bucket) {
  bool valid = !bucket.empty();
  for (char c : bucket) valid = valid && IsBucketChar(c);
  if (!valid) return base::Error("nats: invalid bucket name", base::ErrorKind::kInvalidArgument);
  return natsutil::CheckNameFits(natsutil::NameKind::kBucket, bucket);
}

base::Status CheckKeyFits(std::string_view bucket, std::string_view key) {
  return natsutil::CheckNamesFit({{natsutil::NameKind::kBucket, bucket}, {natsutil::NameKind::kKey, key}});
}

base::Status ValidateKey(std::string_view key) {
  // The test for empty comes first because front() and back() need at least one character.
  bool valid = !key.empty() && key.front() != '.' && key.back() != '.';
  for (char c : key) valid = valid && IsKeyChar(c);
  if (!valid) return base::Error("nats: invalid key", base::ErrorKind::kInvalidArgument);
  return base::Ok();
}

base::Status ValidateKeyFilter(std::string_view filter) {
  const base::Error invalid("nats: invalid key filter", base::ErrorKind::kInvalidArgument);
  if (filter.empty()) return invalid;
  size_t start = 0;
  while (true) {
    const size_t dot = filter.find('.', start);
    // With no dot left, npos as the length takes the rest of the filter.
    const std::string_view token = filter.substr(start, dot == std::string_view::npos ? dot : dot - start);
    const bool last = dot == std::string_view::npos;
    // "a.*.>" passes token by token; ">.a" fails because ">" is not last, and "a." because its
    // last token is empty.
    if (!(token == "*" || (token == ">" && last) || IsKeyToken(token))) return invalid;
    if (last) return base::Ok();
    start = dot + 1;
  }
}

}  // namespace zorv::kv
