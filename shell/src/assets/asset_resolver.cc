/*
 * Answers page requests from a table of Brotli-compressed files held in memory. Serve passes the
 * path to Find, which normalizes it and tries up to three keys through FindExact; the entry found
 * is decompressed into a new string and labelled with the type of its own key. The resolver holds
 * only a span, so the table must outlive it. Nothing is cached: each Serve decompresses again.
 */
#include "assets/asset_resolver.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace zorv::assets {

namespace {

// The leading dot keeps similar endings apart: "app.mjs" does not end with ".js", nor does
// "app.json". So the order of the entries does not affect the result. Matching is case-sensitive.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kContentTypes = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".xml", "application/xml"},
    {".webmanifest", "application/manifest+json"},
    {".md", "text/markdown"},
}};

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string NormalizeRequestPath(std::string_view request_path) {
  size_t cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  // The size test keeps a lone "/" as it is. Only one slash is dropped, so "/a//" becomes "/a/".
  if (request_path.size() > 1 && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path(request_path);
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  return path;
}

std::string ContentTypeFor(std::string_view key) {
  size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const auto& [extension, type] : kContentTypes) {
    if (EndsWith(name, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

const EmbeddedAsset* AssetResolver::FindExact(std::string_view key) const {
  for (const auto& entry : table_) {
    // Entries without a key are skipped, as comparing a string_view with a null pointer is
    // undefined. Serve relies on this when it uses entry->key as text.
    if (entry.key != nullptr && key == entry.key) return &entry;
  }
  return nullptr;
}

const EmbeddedAsset* AssetResolver::Find(std::string_view request_path) const {
  std::string path = NormalizeRequestPath(request_path);
  if (const auto* exact = FindExact(path)) return exact;
  // For "/about" this tries "/about.html". The root path "/" tries "/.html" here and normally ends
  // at the index page below.
  if (const auto* html = FindExact(path + ".html")) return html;
  return FindExact("/index.html");
}

base::Result<ServedAsset> AssetResolver::Serve(std::string_view request_path) const {
  const EmbeddedAsset* entry = Find(request_path);
  if (entry == nullptr) return base::Error("asset not found: " + std::string(request_path));
  auto body = BrotliDecompress(entry->data, entry->compressed_size, entry->size);
  if (!body.ok()) return base::Error::Wrap(std::string("failed to decompress ") + entry->key, body.error());
  // Key and type come from the entry, not from the request: an unknown "/settings/x" answered by
  // the index page is served as "/index.html" with text/html.
  return ServedAsset{entry->key, ContentTypeFor(entry->key), std::move(body).value()};
}

base::Result<std::string> BrotliDecompress(const unsigned char* data, size_t size,
                                           size_t expected_size) {
  std::string out(expected_size, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written.
  size_t decoded_size = expected_size;
  auto result = BrotliDecoderDecompress(size, data, &decoded_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // Content longer than expected_size does not fit and fails in the decoder; shorter content
  // decodes successfully and is caught by the second test.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected_size) {
    return base::Error("corrupt brotli data");
  }
  return out;
}

}  // namespace zorv::assets
