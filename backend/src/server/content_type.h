#pragma once

#include <string_view>

namespace zorv::server {

// The Content-Type for a body whose handler set none, from its first bytes:
// "text/plain; charset=utf-8" for text, "text/html; charset=utf-8" for an
// HTML document, a few binary formats by signature, otherwise
// "application/octet-stream".
std::string_view DetectContentType(std::string_view body);

}  // namespace zorv::server
