/*
 * Builds and checks the names that tie a bucket and its objects to a stream and its subjects.
 * Chunks go under the token "C", keyed by an object's id, and metadata under "M", keyed by the
 * encoded object name. The builders only join strings, so names have to pass the validators
 * beforehand.
 */
#include "objectstore/names.h"

#include <array>

#include "base/ascii.h"
#include "base/base64.h"
#include "natsutil/control_line.h"

namespace zorv::objectstore {

std::string StreamName(const std::string& bucket) { return kStreamPrefix + bucket; }

std::optional<std::string> BucketOfStream(const std::string& stream) {
  // sizeof counts the terminating zero, so this is 5 - 1 = 4.
  constexpr size_t kPrefixSize = sizeof(kStreamPrefix) - 1;
  // A stream named just "OBJ_" has no bucket part and gives nothing either.
  if (stream.size() <= kPrefixSize || stream.compare(0, kPrefixSize, kStreamPrefix) != 0) return std::nullopt;
  return stream.substr(kPrefixSize);
}

std::string ChunkSubject(const std::string& bucket, const std::string& nuid) { return "$O." + bucket + ".C." + nuid; }

std::string AllChunksSubject(const std::string& bucket) { return "$O." + bucket + ".C.>"; }

std::string MetaSubject(const std::string& bucket, const std::string& object_name) {
  return "$O." + bucket + ".M." + base::Base64UrlEncode(object_name);
}

std::string AllMetaSubject(const std::string& bucket) { return "$O." + bucket + ".M.>"; }

base::Status ValidateBucketName(const std::string& bucket) {
  if (bucket.empty()) return base::Error("invalid object store name: empty");
  for (char c : bucket) {
    // A ".", a space or a wildcard would change the tokens of the subjects the bucket is put into.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return base::Error("invalid object store name " + base::Quote(bucket));
  }
  return natsutil::CheckNameFits(natsutil::NameKind::kObjectStore, bucket);
}

base::Status ValidateObjectName(const std::string& bucket, const std::string& name) {
  if (name.empty()) return base::Error("invalid object name: empty");
  // The characters of the name need no check, as MetaSubject encodes it to base64url before it
  // enters a subject.
  return natsutil::CheckNamesFit({{natsutil::NameKind::kObjectStore, bucket}, {natsutil::NameKind::kObject, name}});
}

base::Result<std::string> NewNuid(platform::Env& env) {
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::array<unsigned char, 22> random{};
  // Without this check the zeroed array would give the same id each time.
  if (!env.FillRandom(random.data(), random.size())) {
    return base::Error("cannot make an object id: no random bytes");
  }
  std::string nuid;
  nuid.reserve(random.size());
  // 62 does not divide 256: the slight bias does not matter for uniqueness.
  for (unsigned char byte : random) nuid += kDigits[byte % kDigits.size()];
  return nuid;
}

}  // namespace zorv::objectstore
