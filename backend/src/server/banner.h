#pragma once

#include <string>

namespace zorv::server {

// The start-up banner: an empty line, the product name in ASCII art and the
// website address, every line ending with a line feed.
std::string Banner();

}  // namespace zorv::server
