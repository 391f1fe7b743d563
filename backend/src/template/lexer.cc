/*
 * Turns a template text into tokens in one forward pass. Run alternates between a stretch of plain
 * text and the comment or action that stops it, and each action is read token by token until its
 * closing braces. The steps share a position, a line counter and the token list, and a step that
 * fails stores the error and returns false, which ends the run at once. Trimming works across
 * steps: an opening marker shortens the text token already stored, while a closing marker sets a
 * flag that the next text step obeys.
 */
#include "template/lexer.h"

#include <cctype>
#include <cstdint>

#include "base/utf8.h"
#include "template/unicode_text.h"

namespace zorv::tmpl {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast matters here and below: a byte above 127 may be a negative char, for which the ctype
// functions are undefined.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Good for one call per Lexer, since the token list is moved out at the end. After LexText
  // either the input is used up or pos_ stands on "{{" or "{*", so anything that is not a comment
  // is an action.
  std::variant<std::vector<Token>, LexError> Run() {
    while (pos_ < text_.size()) {
      if (!LexText()) return *error_;
      if (pos_ >= text_.size()) break;
      if (text_.compare(pos_, 2, "{*") == 0) {
        if (!LexComment()) return *error_;
      } else if (!LexAction()) {
        return *error_;
      }
    }
    tokens_.push_back({TokenKind::kEnd, "", line_});
    return std::move(tokens_);
  }

 private:
  // Returns false so that a caller can store the error and leave in one statement. Each step that
  // returns false has gone through here, which lets Run read error_ without a check.
  bool Fail(int line, std::string message) {
    error_ = LexError{line, std::move(message)};
    return false;
  }

  // The only place that moves pos_, so that line_ counts each newline passed. It stops at the end
  // of the text even if count reaches further.
  void Advance(size_t count) {
    for (size_t i = 0; i < count && pos_ < text_.size(); ++i, ++pos_) {
      if (text_[pos_] == '\n') ++line_;
    }
  }

  // Copies text up to the next "{{" or "{*".
  bool LexText() {
    // Set by a " -}}" just before. The white space is skipped before start is taken, so it never
    // enters a token, yet its newlines are still counted.
    if (trim_next_text_) {
      while (pos_ < text_.size() && IsSpace(text_[pos_])) Advance(1);
      trim_next_text_ = false;
    }
    size_t start = pos_;
    int start_line = line_;
    // A single "{" is ordinary text; only a following "{" or "*" ends the run.
    while (pos_ < text_.size() && !(text_[pos_] == '{' && pos_ + 1 < text_.size() &&
                                    (text_[pos_ + 1] == '{' || text_[pos_ + 1] == '*'))) {
      Advance(1);
    }
    // No token is made for an empty run, as between two adjacent actions.
    if (pos_ > start) tokens_.push_back({TokenKind::kText, std::string(text_.substr(start, pos_ - start)), start_line});
    return true;
  }

  bool LexComment() {
    int start_line = line_;
    // The search starts behind the opening pair, so the star of "{*}" cannot also close the
    // comment. The first "*}" ends it; comments do not nest.
    size_t close = text_.find("*}", pos_ + 2);
    if (close == std::string_view::npos) return Fail(start_line, "unclosed comment");
    Advance(close + 2 - pos_);
    return true;
  }

  // Must run before kOpen is pushed, while the text is still the last token. A text made only of
  // white space is removed altogether.
  void TrimPreviousText() {
    if (tokens_.empty() || tokens_.back().kind != TokenKind::kText) return;
    std::string& text = tokens_.back().text;
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
    if (text.empty()) tokens_.pop_back();
  }

  bool LexAction() {
    int open_line = line_;
    Advance(2);
    // The dash is a trim marker only if white space follows. In "{{-3}}" it stays in place and
    // becomes the minus operator.
    if (pos_ + 1 < text_.size() && text_[pos_] == '-' && IsSpace(text_[pos_ + 1])) {
      TrimPreviousText();
      Advance(1);
    }
    tokens_.push_back({TokenKind::kOpen, "{{", open_line});
    while (true) {
      while (pos_ < text_.size() && IsSpace(text_[pos_])) {
        // The closing marker needs white space before its dash, so it is looked for at each white
        // space character. Advance(4) passes that character and "-}}", and the token takes its
        // line afterwards in case the character was a newline.
        if (text_.compare(pos_ + 1, 3, "-}}") == 0) {
          Advance(4);
          trim_next_text_ = true;
          tokens_.push_back({TokenKind::kClose, "}}", line_});
          return true;
        }
        Advance(1);
      }
      // Reports the line of the opening braces, not the end of the input.
      if (pos_ >= text_.size()) return Fail(open_line, "unclosed action");
      // Tested only between tokens, so a "}}" inside a quoted literal does not close the action.
      if (text_.compare(pos_, 2, "}}") == 0) {
        tokens_.push_back({TokenKind::kClose, "}}", line_});
        Advance(2);
        return true;
      }
      if (!LexActionToken()) return false;
    }
  }

  bool LexActionToken() {
    char c = text_[pos_];
    if (IsNameStart(c)) return LexName(TokenKind::kName, pos_);
    if (c == '.') {
      // The token holds the name without its dot, so "a.b" gives kName "a" and kField "b". A dot
      // before anything else, a digit included, is a kDot.
      if (pos_ + 1 < text_.size() && IsNameStart(text_[pos_ + 1])) {
        Advance(1);
        return LexName(TokenKind::kField, pos_);
      }
      tokens_.push_back({TokenKind::kDot, ".", line_});
      Advance(1);
      return true;
    }
    if (IsDigit(c)) return LexNumber();
    if (c == '"') return LexQuoted();
    if (c == '`') return LexRaw();
    if (c == '\'') return LexChar();
    return LexOperator();
  }

  bool LexName(TokenKind kind, size_t start) {
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) Advance(1);
    tokens_.push_back({kind, std::string(text_.substr(start, pos_ - start)), line_});
    return true;
  }

  // Checks only the form and stores the digits as written. A sign is not part of the number but an
  // operator of its own.
  bool LexNumber() {
    size_t start = pos_;
    if (text_.compare(pos_, 2, "0x") == 0 || text_.compare(pos_, 2, "0X") == 0) {
      Advance(2);
      size_t digits = pos_;
      while (pos_ < text_.size() && IsHexDigit(text_[pos_])) Advance(1);
      if (pos_ == digits) return Fail(line_, "bad number syntax: " + std::string(text_.substr(start, pos_ - start)));
    } else {
      while (pos_ < text_.size() && IsDigit(text_[pos_])) Advance(1);
      // The dot is taken only with a digit behind it; otherwise it is left for the next token.
      if (pos_ + 1 < text_.size() && text_[pos_] == '.' && IsDigit(text_[pos_ + 1])) {
        Advance(1);
        while (pos_ < text_.size() && IsDigit(text_[pos_])) Advance(1);
      }
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        size_t exponent = pos_ + 1;
        if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
        // An "e" without digits is not consumed, so the check below rejects "1e" and "2e+" as bad
        // numbers.
        if (exponent < text_.size() && IsDigit(text_[exponent])) {
          Advance(exponent - pos_);
          while (pos_ < text_.size() && IsDigit(text_[pos_])) Advance(1);
        }
      }
    }
    // A number may not run into a name: "12ab" fails with "12a" in the message.
    if (pos_ < text_.size() && IsNameChar(text_[pos_])) {
      return Fail(line_, "bad number syntax: " + std::string(text_.substr(start, pos_ + 1 - start)));
    }
    tokens_.push_back({TokenKind::kNumber, std::string(text_.substr(start, pos_ - start)), line_});
    return true;
  }

  // Reads one character of a quoted literal at pos_ (after the opening
  // quote), decoding backslash escapes; false on a bad escape.
  bool ReadQuotedChar(std::string& out) {
    char c = text_[pos_];
    if (c != '\\') {
      out += c;
      Advance(1);
      return true;
    }
    if (pos_ + 1 >= text_.size()) return Fail(line_, "unterminated quoted string");
    char e = text_[pos_ + 1];
    Advance(2);
    switch (e) {
      case 'n': out += '\n'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'v': out += '\v'; return true;
      // Either quote may be escaped in both string and character literals.
      case '\\': case '"': case '\'': out += e; return true;
      case 'x': return ReadHexEscape(2, false, out);
      case 'u': return ReadHexEscape(4, true, out);
      case 'U': return ReadHexEscape(8, true, out);
      default: break;
    }
    // An octal escape has exactly three digits: "\101" is 1 * 64 + 0 * 8 + 1 = 65. Three digits
    // can reach 511, so values above 255 are refused, as they do not fit a byte.
    if (e >= '0' && e <= '7') {
      uint32_t code = e - '0';
      for (int i = 0; i < 2; ++i) {
        if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '7') return Fail(line_, "invalid escape in quoted string");
        code = code * 8 + (text_[pos_] - '0');
        Advance(1);
      }
      if (code > 255) return Fail(line_, "invalid escape in quoted string");
      out += static_cast<char>(code);
      return true;
    }
    return Fail(line_, "invalid escape in quoted string");
  }

  bool ReadHexEscape(int digits, bool code_point, std::string& out) {
    uint32_t code = 0;
    for (int i = 0; i < digits; ++i) {
      if (pos_ >= text_.size() || !IsHexDigit(text_[pos_])) return Fail(line_, "invalid escape in quoted string");
      char h = text_[pos_];
      code = code * 16 + (IsDigit(h) ? h - '0' : (std::tolower(static_cast<unsigned char>(h)) - 'a' + 10));
      Advance(1);
    }
    if (!code_point) {
      out += static_cast<char>(code);
      return true;
    }
    // Surrogates and values above 0x10FFFF are not valid code points.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Fail(line_, "invalid escape in quoted string");
    AppendRune(code, out);
    return true;
  }

  bool LexQuoted() {
    int start_line = line_;
    Advance(1);
    std::string value;
    while (true) {
      // A plain newline may not stand in this literal; LexRaw accepts one.
      if (pos_ >= text_.size() || text_[pos_] == '\n') return Fail(start_line, "unterminated quoted string");
      if (text_[pos_] == '"') break;
      if (!ReadQuotedChar(value)) return false;
    }
    Advance(1);
    tokens_.push_back({TokenKind::kString, std::move(value), start_line});
    return true;
  }

  // Takes everything up to the next backquote as it stands, without escapes, so the literal cannot
  // contain a backquote.
  bool LexRaw() {
    int start_line = line_;
    size_t close = text_.find('`', pos_ + 1);
    if (close == std::string_view::npos) return Fail(start_line, "unterminated raw quoted string");
    std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
    Advance(close + 1 - pos_);
    tokens_.push_back({TokenKind::kRawString, std::move(value), start_line});
    return true;
  }

  // Accepts one escape or one valid UTF-8 character between the quotes. The token's text is the
  // code in decimal, so 'A' gives "65".
  bool LexChar() {
    int start_line = line_;
    Advance(1);
    if (pos_ >= text_.size() || text_[pos_] == '\'' || text_[pos_] == '\n') {
      return Fail(start_line, "malformed character constant");
    }
    std::string value;
    if (text_[pos_] == '\\') {
      if (!ReadQuotedChar(value)) return false;
    } else {
      size_t length = base::ValidUtf8Length(text_, pos_);
      if (length == 0) return Fail(start_line, "malformed character constant");
      value = std::string(text_.substr(pos_, length));
      Advance(length);
    }
    if (pos_ >= text_.size() || text_[pos_] != '\'') return Fail(start_line, "malformed character constant");
    Advance(1);
    std::vector<char32_t> code = base::DecodeUtf8(value);
    // A single byte is taken by its value, because an escape such as '\xE9' yields a lone byte
    // that is not UTF-8; it gives 233, the same as 'é' does through decoding.
    char32_t point = value.size() == 1 ? static_cast<unsigned char>(value[0]) : (code.empty() ? 0 : code[0]);
    tokens_.push_back({TokenKind::kChar, std::to_string(static_cast<uint32_t>(point)), start_line});
    return true;
  }

  bool LexOperator() {
    // Pairs are tried before single characters, or "<=" would come out as "<" and "=". A lone "&"
    // is in neither list and fails below.
    static constexpr std::string_view kTwo[] = {":=", "==", "!=", "<=", ">=", "&&", "||"};
    for (std::string_view op : kTwo) {
      if (text_.compare(pos_, 2, op) == 0) {
        tokens_.push_back({TokenKind::kOperator, std::string(op), line_});
        Advance(2);
        return true;
      }
    }
    static constexpr std::string_view kOne = "()[],:?|=<>+-*/%!";
    char c = text_[pos_];
    if (kOne.find(c) != std::string_view::npos) {
      tokens_.push_back({TokenKind::kOperator, std::string(1, c), line_});
      Advance(1);
      return true;
    }
    size_t length = base::ValidUtf8Length(text_, pos_);
    // Shows the whole character rather than its first byte; a byte that starts no valid sequence
    // is shown as a fixed substitute.
    std::string shown = length == 0 ? "\xEF\xBF\xBD" : std::string(text_.substr(pos_, length));
    return Fail(line_, "unrecognized character in action: " + shown);
  }

  // Not owned: the text must outlive the Lexer. The tokens hold copies and do not depend on it.
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool trim_next_text_ = false;
  std::vector<Token> tokens_;
  std::optional<LexError> error_;
};

}  // namespace

std::variant<std::vector<Token>, LexError> Lex(std::string_view text) { return Lexer(text).Run(); }

}  // namespace zorv::tmpl
