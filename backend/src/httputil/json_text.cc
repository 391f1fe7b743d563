/*
 * Turns a JSON value into text by walking it recursively and appending to one string that is
 * passed down through all levels. Append picks the form by the value's type and hands texts,
 * doubles and binary data to their own writers; object keys go through the same quoting as string
 * values. A failure deep in the value travels up unchanged through each level, and EncodeJsonText
 * then drops the half-written text. Nothing is shared between calls.
 */
#include "httputil/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/utf8.h"

namespace zorv::httputil {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendUnicodeEscape(std::string& out, uint32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(code >> shift) & 0xF];
}

// Quotes a text the way the API always has: control characters escaped,
// U+2028 and U+2029 escaped (they end lines in JavaScript), invalid UTF-8
// replaced by U+FFFD, and with escape_html also '<', '>' and '&'.
// True for an ASCII character that is written as it is.
bool IsPlain(unsigned char c, bool escape_html) {
  if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  return !escape_html || (c != '<' && c != '>' && c != '&');
}

void AppendQuoted(std::string& out, std::string_view text, bool escape_html) {
  out += '"';
  size_t i = 0;
  // Each round consumes at least one byte: a plain run, one escaped ASCII character, one invalid
  // byte or one whole UTF-8 sequence. That progress is what ends the loop.
  while (i < text.size()) {
    // Runs of plain characters, the most of most texts, go in at once.
    size_t plain_end = i;
    while (plain_end < text.size() && IsPlain(static_cast<unsigned char>(text[plain_end]), escape_html)) ++plain_end;
    if (plain_end > i) {
      out.append(text, i, plain_end - i);
      i = plain_end;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&':
          if (escape_html) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = base::ValidUtf8Length(text, i);
    // Only one byte is skipped, so decoding resumes at the very next byte and valid text after a
    // broken sequence survives. Two stray bytes in a row give two replacement characters.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    // These three bytes are the UTF-8 form of U+2028, and the ones below that of U+2029. Both are
    // escaped whatever escape_html says.
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
}

// Shortest text that reads back as the same double: plain decimal notation
// for 1e-6 <= |x| < 1e21, otherwise an exponent without leading zeros.
void AppendFloat(std::string& out, double value) {
  // Room for the longest case: below 1e21 the fixed form has at most 21 digits before the point,
  // and from 1e-6 up only a few leading zeros after it.
  char buffer[400];
  const double magnitude = std::fabs(value);
  // Zero is tested on its own because it lies below 1e-6 and would otherwise be written with an
  // exponent.
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  // Without a precision argument to_chars gives the fewest digits that read back as the same
  // double, so 2.0 becomes "2" and 0.1 stays "0.1".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                       plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (!plain) {
    // "1e-07" -> "1e-7"; positive exponents keep their form ("1e+21").
    const size_t n = text.size();
    // to_chars pads the exponent to two digits. In "1e-07" the zero sits at n - 2 and is removed;
    // "1e-10" has a 1 there, and in "1e-100" the 'e' is not at n - 4, so both stay as they are.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
  }
  out += text;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. The quotes are added
// directly, since no character of the alphabet needs escaping in JSON.
void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out += '"';
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would wrap
  // around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  // One byte is left over: its 8 bits fill two digits, padded with zero bits. The byte 0x4D gives
  // 19 and 16, so "TQ==".
  if (i + 1 == bytes.size()) {
    const uint32_t n = bytes[i] << 16;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += '=';
  }
  out += '"';
}

// On an error, out keeps what was written so far, so a caller must discard it. The recursion goes
// as deep as the value is nested.
template <typename Json>
base::Status Append(std::string& out, const Json& value, bool escape_html) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      out += "null";
      return base::Ok();
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return base::Ok();
    case Type::number_integer:
      out += std::to_string(value.template get<int64_t>());
      return base::Ok();
    case Type::number_unsigned:
      out += std::to_string(value.template get<uint64_t>());
      return base::Ok();
    case Type::number_float: {
      const double number = value.template get<double>();
      // Checked before formatting, because to_chars would write "nan" or "inf", which is not JSON.
      if (!std::isfinite(number)) {
        return base::Error(std::string("json: unsupported value: ") +
                           (std::isnan(number) ? "NaN" : number > 0 ? "+Inf" : "-Inf"));
      }
      AppendFloat(out, number);
      return base::Ok();
    }
    case Type::string:
      AppendQuoted(out, value.template get_ref<const typename Json::string_t&>(), escape_html);
      return base::Ok();
    case Type::binary:
      AppendBase64(out, value.get_binary());
      return base::Ok();
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        if (base::Status status = Append(out, item, escape_html); !status.ok()) return status;
      }
      out += ']';
      return base::Ok();
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(out, key, escape_html);
        out += ':';
        if (base::Status status = Append(out, item, escape_html); !status.ok()) return status;
      }
      out += '}';
      return base::Ok();
    }
    case Type::discarded:
      break;
  }
  return base::Error("json: unsupported value: discarded");
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, bool escape_html) {
  AppendQuoted(out, text, escape_html);
}

base::Result<std::string> EncodeJsonText(const nlohmann::ordered_json& value, bool escape_html) {
  std::string out;
  if (base::Status status = Append(out, value, escape_html); !status.ok()) return status.error();
  return out;
}

base::Result<std::string> EncodeJsonText(const nlohmann::json& value, bool escape_html) {
  std::string out;
  if (base::Status status = Append(out, value, escape_html); !status.ok()) return status.error();
  return out;
}

// Only a leading "[...] " tag is cut, at the first "] "; a text without one is returned whole.
std::string JsonExceptionText(const nlohmann::json::exception& error) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ...".
  const std::string text = error.what();
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("] ");
    if (close != std::string::npos) return text.substr(close + 2);
  }
  return text;
}

}  // namespace zorv::httputil
