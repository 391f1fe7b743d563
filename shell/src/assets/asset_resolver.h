#pragma once

#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "base/error.h"

namespace zorv::assets {

struct ServedAsset {
  std::string key;           // the table entry that answered
  std::string content_type;  // from the key's extension
  std::string body;          // decompressed content
};

// Serves the embedded web UI: the request path is cut at the first '?' or
// '#', a trailing '/' is dropped, then the path, the path + ".html" and at last
// "/index.html" are looked up in turn, so unknown paths yield the app.
class AssetResolver {
 public:
  explicit AssetResolver(std::span<const EmbeddedAsset> table) : table_(table) {}

  // The table entry for a request path, or nullptr when even index.html is
  // missing.
  const EmbeddedAsset* Find(std::string_view request_path) const;

  base::Result<ServedAsset> Serve(std::string_view request_path) const;

 private:
  const EmbeddedAsset* FindExact(std::string_view key) const;

  std::span<const EmbeddedAsset> table_;
};

// "/a/b?x#y/" → "/a/b"; an empty result becomes "/".
std::string NormalizeRequestPath(std::string_view request_path);

std::string ContentTypeFor(std::string_view key);

base::Result<std::string> BrotliDecompress(const unsigned char* data, size_t size,
                                           size_t expected_size);

}  // namespace zorv::assets
