#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::updater {

// Verifies a minisign signature (Ed25519; "Ed" over the data itself or "ED"
// over its BLAKE2b-512 hash) and its trusted comment.
//   public_key_text: base64 of a minisign public-key file (two lines)
//   signature_text:  base64 of a .minisig file (four lines)
base::Status VerifyMinisign(std::string_view public_key_text, std::string_view signature_text,
                            std::string_view data);

base::Result<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

}  // namespace zorv::updater
