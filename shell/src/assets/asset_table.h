#pragma once

#include <cstddef>
#include <span>

namespace zorv::assets {

// One file of the web UI, Brotli-compressed at build time.
struct EmbeddedAsset {
  const char* key;  // path under the page origin, starting with "/"
  const unsigned char* data;
  size_t compressed_size;
  size_t size;
};

// The table generated from the web UI's dist folder (sorted by key).
std::span<const EmbeddedAsset> EmbeddedAssets();

}  // namespace zorv::assets
