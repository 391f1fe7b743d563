/*
 * Wraps OpenSSL's incremental SHA-256 and converts between a raw digest and its text in a record.
 * When no context could be allocated, Update does nothing and Finish returns an empty string,
 * which DigestMatches never accepts as a match.
 */
#include "objectstore/digest.h"

#include "base/ascii.h"
#include "base/base64.h"

namespace zorv::objectstore {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_) EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
}

void Sha256::Update(std::string_view data) {
  if (ctx_) EVP_DigestUpdate(ctx_.get(), data.data(), data.size());
}

std::string Sha256::Finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), out, &size) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), size);
}

std::string DigestText(std::string_view raw_digest) { return kDigestPrefix + base::Base64UrlEncode(raw_digest); }

base::Result<bool> DigestMatches(std::string_view digest_text, std::string_view raw_digest) {
  if (!base::StartsWithIgnoreCase(digest_text, kDigestPrefix)) {
    return base::Error("unsupported object digest " + base::Quote(digest_text));
  }
  // The sizeof counts the terminating zero: 9 - 1 = 8 characters are skipped, whatever the case
  // the prefix was written in.
  std::string_view encoded = digest_text.substr(sizeof(kDigestPrefix) - 1);
  auto decoded = base::Base64UrlDecode(encoded);
  if (!decoded) decoded = base::Base64Decode(encoded);
  if (!decoded) return base::Error("invalid object digest " + base::Quote(digest_text));
  return raw_digest.size() != 0 && *decoded == raw_digest;
}

}  // namespace zorv::objectstore
