// Guesses the language of a message payload or key-value value so the web
// UI can pick a viewer.
#pragma once

#include <string_view>

namespace zorv::langutil {

// "json" for a JSON object, array or null; else "yaml" for a YAML mapping or a
// stream with no or a null document; else "xml" when the data holds a
// well-formed element (text, comments and processing instructions before it
// are skipped, what follows is not read); else, and for empty data,
// "plaintext".
std::string_view DetectLanguage(std::string_view data);

// The XML rule alone.
bool HoldsXmlElement(std::string_view data);

}  // namespace zorv::langutil
