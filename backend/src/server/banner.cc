/*
 * Assembles the start-up banner as one string: a line feed, the art line by line, then the
 * indented website address.
 */
#include "server/banner.h"

#include "base/addresses.h"

namespace zorv::server {

std::string Banner() {
  // Raw string literals keep the backslashes as drawn; in ordinary literals each would start an
  // escape sequence.
  static constexpr const char* kArt[] = {
      R"( ________   ______   _______   __     __)",
      R"(|        \ /      \ |       \ |  \   |  \)",
      R"( \$$$$$$$$|  $$$$$$\| $$$$$$$\| $$   | $$)",
      R"(    /  $$ | $$  | $$| $$__| $$| $$   | $$)",
      R"(   /  $$  | $$  | $$| $$    $$ \$$\ /  $$)",
      R"(  /  $$   | $$  | $$| $$$$$$$\  \$$\  $$)",
      R"( /  $$___ | $$__/ $$| $$  | $$   \$$ $$)",
      R"(|  $$    \ \$$    $$| $$  | $$    \$$$)",
      R"( \$$$$$$$$  \$$$$$$  \$$   \$$     \$)",
  };
  std::string text = "\n";
  for (const char* line : kArt) {
    text += line;
    text += '\n';
  }
  text += "\t      ";
  text += base::kWebsiteAddress;
  text += '\n';
  return text;
}

}  // namespace zorv::server
