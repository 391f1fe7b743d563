#ifndef ZORV_SHELL_ASSETS_APP_ICON_H_
#define ZORV_SHELL_ASSETS_APP_ICON_H_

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

#endif  // ZORV_SHELL_ASSETS_APP_ICON_H_
