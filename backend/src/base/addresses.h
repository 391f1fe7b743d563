// Every outside address zorv-backend shows or calls. Until the project has
// a domain of its own they use the reserved domain zorv.example.
#pragma once

#include <string_view>

namespace zorv::base {

// The product's website, shown in the start-up banner.
inline constexpr std::string_view kWebsiteAddress = "https://zorv.example";

// Where the collection configuration schema is published; written into the
// header line of every collection file so YAML editors find it.
inline constexpr std::string_view kCollectionSchemaAddress = "https://zorv.example/testingclient/v1/collection.json";

}  // namespace zorv::base
