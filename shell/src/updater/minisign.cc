/*
 * Checks minisign signatures with OpenSSL and supplies the base64 helpers this needs. Key and
 * signature arrive as base64 of whole text files, so decoding happens twice: once to get the file,
 * then again for the lines inside it. The binary parts are checked for size before being cut into
 * algorithm, key id and payload. Two Ed25519 checks must then both pass, the first over the data
 * or its hash and the second over the signature together with its comment.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace zorv::updater {

namespace {

constexpr size_t kKeyIdSize = 8;
constexpr size_t kPublicKeySize = 32;
constexpr size_t kSignatureSize = 64;

// A final newline adds no empty line, and a carriage return before a newline is dropped:
// "a\r\nb\n" gives "a" and "b". Empty lines in between are kept, because callers address lines by
// index.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool Ed25519Verify(std::string_view public_key, std::string_view signature,
                   std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  // OpenSSL returns null here when the key does not have the length Ed25519 requires.
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest arguments stay null because Ed25519 hashes internally, and OpenSSL rejects a
  // separate digest for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results are both failures, so the value must not be used
  // as a plain truth value.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

base::Result<std::string> Blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) {
    return base::Error("blake2b hashing failed");
  }
  return std::string(reinterpret_cast<char*>(digest), size);
}

}  // namespace

base::Result<std::string> Base64Decode(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  // Base64 comes in groups of four characters, so unpadded text is refused.
  if (compact.size() % 4 != 0) return base::Error("invalid base64 text");
  std::string out(compact.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(compact.data()),
                          static_cast<int>(compact.size()));
  if (n < 0) return base::Error("invalid base64 text");
  // EVP_DecodeBlock counts padding as zero bytes, which have to be cut off again. "QUI=" fills
  // three bytes and reports 3; one padding character leaves the two bytes "AB".
  size_t padding = 0;
  if (!compact.empty() && compact.back() == '=') ++padding;
  if (compact.size() > 1 && compact[compact.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // Every started group of three bytes becomes four characters, and one more byte holds the
  // terminating NUL that OpenSSL writes. Two bytes need 4 + 1 = 5; the resize below then drops the
  // NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

base::Status VerifyMinisign(std::string_view public_key_text, std::string_view signature_text,
                            std::string_view data) {
  auto key_file = Base64Decode(public_key_text);
  if (!key_file.ok()) return base::Error("invalid public key: " + key_file.error().message());
  auto key_lines = Lines(*key_file);
  if (key_lines.size() < 2) return base::Error("invalid public key: two lines expected");
  // The first line is a comment and is ignored. The second decodes to 42 bytes: a two-letter
  // algorithm, 8 bytes of key id and the 32-byte key.
  auto key = Base64Decode(key_lines[1]);
  if (!key.ok() || key->size() != 2 + kKeyIdSize + kPublicKeySize || key->substr(0, 2) != "Ed") {
    return base::Error("invalid public key");
  }

  auto signature_file = Base64Decode(signature_text);
  if (!signature_file.ok()) return base::Error("invalid signature: " + signature_file.error().message());
  auto lines = Lines(*signature_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) {
    return base::Error("invalid signature: four lines with a trusted comment expected");
  }
  auto signature = Base64Decode(lines[1]);
  // The layout matches the key's, with a 64-byte signature at the end, 74 bytes in all. Checking
  // the size first keeps the substr() calls below in range.
  if (!signature.ok() || signature->size() != 2 + kKeyIdSize + kSignatureSize) {
    return base::Error("invalid signature");
  }
  auto global = Base64Decode(lines[3]);
  if (!global.ok() || global->size() != kSignatureSize) return base::Error("invalid signature");

  std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return base::Error("invalid signature: unsupported algorithm");
  }
  // The id only selects a clearer error message; a matching id proves nothing until the signature
  // checks below have passed.
  if (signature->substr(2, kKeyIdSize) != key->substr(2, kKeyIdSize)) {
    return base::Error("the signature was made with another key");
  }
  std::string public_key = key->substr(2 + kKeyIdSize);
  std::string raw_signature = signature->substr(2 + kKeyIdSize);
  std::string message(data);
  if (algorithm == "ED") {
    auto hashed = Blake2b512(data);
    if (!hashed.ok()) return hashed.error();
    message = *hashed;
  }
  if (!Ed25519Verify(public_key, raw_signature, message)) {
    return base::Error("signature verification failed");
  }
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This binds the comment to this one signature, so it cannot be changed or moved to
  // another.
  std::string trusted = raw_signature + lines[2].substr(kTrusted.size());
  if (!Ed25519Verify(public_key, *global, trusted)) {
    return base::Error("trusted comment verification failed");
  }
  return base::Ok();
}

}  // namespace zorv::updater
