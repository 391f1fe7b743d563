// A small well-formedness check: enough XML to tell a document from text
// that merely contains angle brackets. It reads up to the end of the first
// element and ignores the rest.
#include <string>
#include <string_view>
#include <vector>

#include "langutil/language.h"

namespace zorv::langutil {
namespace {

// Reads forward only: pos_ is the next unread byte and stays within the data's size, which
// StartsWith relies on because substr throws beyond it. A method that returns false may leave pos_
// anywhere, since its callers pass the failure up and the scan ends.
class XmlScanner {
 public:
  explicit XmlScanner(std::string_view data) : data_(data) {}

  bool HoldsElement() {
    while (pos_ < data_.size()) {
      if (data_[pos_] != '<') {
        // Text before the element has to be well formed too: in "a & b <c/>" the "&" has no
        // closing ";", so the answer is false.
        if (!TextChar()) return false;
        continue;
      }
      if (StartsWith("</")) return false;  // an end tag before any element
      if (StartsWith("<!--") || StartsWith("<?") || StartsWith("<!")) {
        if (!Markup()) return false;
        continue;
      }
      // The first start tag decides; when its element is broken, no later one is tried.
      return Element();
    }
    return false;
  }

 private:
  bool StartsWith(std::string_view prefix) const { return data_.substr(pos_).substr(0, prefix.size()) == prefix; }
  bool AtEnd() const { return pos_ >= data_.size(); }

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  // Bytes of multi-byte UTF-8 characters count as name characters.
  static bool IsNameStart(char c) {
    // Where char is signed, the byte 0xC3 would be -61 and fail the comparison with 0x80; as
    // unsigned it is 195.
    const unsigned char u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
  }
  static bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  static bool IsAllowedControl(char c) { return static_cast<unsigned char>(c) >= 0x20 || IsSpace(c); }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(data_[pos_])) ++pos_;
  }

  bool Name(std::string* name) {
    if (AtEnd() || !IsNameStart(data_[pos_])) return false;
    const size_t start = pos_;
    while (!AtEnd() && IsNameChar(data_[pos_])) ++pos_;
    if (name) *name = std::string(data_.substr(start, pos_ - start));
    return true;
  }

  // One character of text, or a whole character reference.
  bool TextChar() {
    // Reads without a bounds check, so callers first make sure that a byte is left.
    const char c = data_[pos_];
    if (c == '&') return Reference();
    if (!IsAllowedControl(c)) return false;
    ++pos_;
    return true;
  }

  bool Reference() {
    const size_t end = data_.find(';', pos_);
    if (end == std::string_view::npos) return false;
    // For "&amp;" at position 0, end is 4 and the body is the 3 bytes from position 1.
    const std::string_view body = data_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (body == "lt" || body == "gt" || body == "amp" || body == "apos" || body == "quot") return true;
    // Two bytes at least, so digits[0] exists. "#x" alone passes here but is refused below, once
    // removing the "x" leaves no digits; an upper-case "X" fails as a non-digit.
    if (body.size() >= 2 && body[0] == '#') {
      std::string_view digits = body.substr(1);
      bool hex = false;
      if (digits[0] == 'x') {
        hex = true;
        digits.remove_prefix(1);
      }
      if (digits.empty() || digits.size() > 8) return false;
      for (char d : digits) {
        const bool ok = (d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')));
        if (!ok) return false;
      }
      return true;
    }
    return false;
  }

  // Comments, processing instructions, CDATA sections and declarations.
  bool Markup() {
    if (StartsWith("<!--")) {
      // The search starts behind the opening dashes, so "<!-->" does not close itself. The first
      // "--" found has to be followed by ">", which refuses "<!-- a -- b -->".
      const size_t end = data_.find("--", pos_ + 4);
      if (end == std::string_view::npos || end + 2 >= data_.size() || data_[end + 2] != '>') return false;
      pos_ = end + 3;
      return true;
    }
    if (StartsWith("<?")) {
      pos_ += 2;
      if (!Name(nullptr)) return false;
      const size_t end = data_.find("?>", pos_);
      if (end == std::string_view::npos) return false;
      pos_ = end + 2;
      return true;
    }
    // Tested before the general declaration, which also begins with "<!" but would count the
    // brackets and quotes that are plain text in a CDATA section.
    if (StartsWith("<![CDATA[")) {
      const size_t end = data_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) return false;
      pos_ = end + 3;
      return true;
    }
    return Declaration();
  }

  // <!DOCTYPE ...> and the like: nested brackets and quoted texts.
  bool Declaration() {
    pos_ += 2;
    // Starts at 1 for the "<" already skipped. In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the inner "<"
    // raises it to 2, the first ">" lowers it to 1 and the last one to 0. Brackets inside quotes
    // are not counted.
    int depth = 1;
    char quote = 0;
    while (!AtEnd()) {
      const char c = data_[pos_++];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        return true;
      }
    }
    return false;
  }

  // A start tag; sets *empty for "<name/>".
  bool StartTag(std::string* name, bool* empty) {
    ++pos_;  // '<'
    if (!Name(name)) return false;
    for (;;) {
      SkipSpace();
      if (AtEnd()) return false;
      if (StartsWith("/>")) {
        pos_ += 2;
        *empty = true;
        return true;
      }
      if (data_[pos_] == '>') {
        ++pos_;
        *empty = false;
        return true;
      }
      if (!Attribute()) return false;
    }
  }

  bool Attribute() {
    if (!Name(nullptr)) return false;
    SkipSpace();
    if (AtEnd() || data_[pos_] != '=') return false;
    ++pos_;
    SkipSpace();
    if (AtEnd() || (data_[pos_] != '"' && data_[pos_] != '\'')) return false;
    const char quote = data_[pos_++];
    while (!AtEnd() && data_[pos_] != quote) {
      // A raw "<" is refused inside a value while ">" is allowed; references are checked as in
      // text.
      if (data_[pos_] == '<' || !TextChar()) return false;
    }
    if (AtEnd()) return false;
    ++pos_;
    return true;
  }

  bool EndTag(const std::string& expected) {
    pos_ += 2;  // "</"
    std::string name;
    if (!Name(&name) || name != expected) return false;
    SkipSpace();
    if (AtEnd() || data_[pos_] != '>') return false;
    ++pos_;
    return true;
  }

  bool Element() {
    // Names of the elements still open, innermost last. The caller stands on a start tag, so the
    // first pass pushes a name or, for "<a/>", ends the loop at once; open.back() therefore never
    // meets an empty list. "<a><b/></a>" pushes a, leaves the list alone for b and pops a.
    std::vector<std::string> open;
    do {
      if (AtEnd()) return false;
      if (data_[pos_] != '<') {
        if (!TextChar()) return false;
      } else if (StartsWith("</")) {
        if (!EndTag(open.back())) return false;
        open.pop_back();
      } else if (StartsWith("<!") || StartsWith("<?")) {
        if (!Markup()) return false;
      } else {
        std::string name;
        bool empty = false;
        if (!StartTag(&name, &empty)) return false;
        if (!empty) open.push_back(std::move(name));
      }
    } while (!open.empty());
    return true;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace

bool HoldsXmlElement(std::string_view data) { return XmlScanner(data).HoldsElement(); }

}  // namespace zorv::langutil
