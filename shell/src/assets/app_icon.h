#pragma once

#include <cstddef>
#include <span>

namespace zorv::assets {

// One PNG size of the application icon, embedded at build time.
struct IconPng {
  const unsigned char* data;
  size_t size;
};

// The application icon's PNG sizes (32, 128 and 256 pixels), smallest first.
std::span<const IconPng> AppIconPngs();

}  // namespace zorv::assets
