// Every outside address zorv-backend shows or calls. Until the project has
// a domain of its own they use the reserved domain zorv.example.
#pragma once

#include <string_view>

namespace zorv::server {

// The product's website, shown in the start-up banner.
inline constexpr std::string_view kWebsiteAddress = "https://zorv.example";

}  // namespace zorv::server
