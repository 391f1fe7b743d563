// The SHA-256 digest of an object's bytes as records carry it:
// "SHA-256=" followed by the digest in padded base64url.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::objectstore {

inline constexpr char kDigestPrefix[] = "SHA-256=";

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view data);
  // The digest of everything so far; ends this hash.
  std::string Finish();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// "SHA-256=<base64url of raw>"
std::string DigestText(std::string_view raw_digest);

// Compares a record's digest text with the raw digest of the bytes read.
// Some writers use the standard base64 alphabet; both are read. A text of
// another form is an error.
base::Result<bool> DigestMatches(std::string_view digest_text, std::string_view raw_digest);

}  // namespace zorv::objectstore
