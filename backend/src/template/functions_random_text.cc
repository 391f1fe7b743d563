// Random texts: e-mail addresses, emoji and texts of random characters.
#include "template/function_table.h"
#include "template/pick.h"
#include "template/unicode_text.h"
#include "template/word_lists.h"

namespace zorv::tmpl {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";

// count characters drawn from the alphabet with the given source; the count
// drawn with generator B.
base::Result<Value> CharactersFrom(const FunctionCall& call, std::string_view alphabet, Source characters) {
  auto count = DrawCount(call, Source::kB);
  if (!count.ok()) return count.error();
  std::string out;
  // Makes one draw per character from the characters source. A negative count, which DrawCount
  // lets through, skips the loop and gives an empty text.
  for (int64_t i = 0; i < *count; ++i) out += alphabet[call.random.Below(characters, alphabet.size())];
  return Value(std::move(out));
}

// The alphabet is built on the first call and kept until the program ends, so the returned
// reference and views of it stay valid between calls.
const std::string& Alphanumeric() {
  static const std::string kAlphabet = std::string(kUpper) + std::string(kLower) + std::string(kDigits);
  return kAlphabet;
}

const std::string& Printable() {
  static const std::string kAlphabet = [] {
    std::string alphabet;
    // Covers the 95 characters from space to tilde. Ending at 126 lets c reach 127 and stop the
    // loop without overflowing a signed char.
    for (char c = 32; c <= 126; ++c) alphabet += c;
    return alphabet;
  }();
  return kAlphabet;
}

}  // namespace

base::Result<Value> RandStringEmail(const FunctionCall& call) {
  auto first_names = call.random.Below(Source::kA, 2) ? words::FemaleFirstNames() : words::MaleFirstNames();
  std::string first(Pick(call.random, Source::kA, first_names));
  std::string last(Pick(call.random, Source::kA, words::LastNames()));
  // The domain is a second, separate draw from the last names, so it usually differs from the name
  // before the @.
  std::string domain(Pick(call.random, Source::kA, words::LastNames()));
  std::string suffix(Pick(call.random, Source::kA, words::DomainSuffixes()));
  // Lower-cases the joined address in one go, so the names and the domain are treated alike.
  return Value(UnicodeLower(first + last + "@" + domain + "." + suffix));
}

base::Result<Value> RandStringEmoji(const FunctionCall& call) {
  // Counts 4 bytes per emoji towards the text limit, so 10 emoji are checked as 40 bytes.
  auto count = DrawCount(call, Source::kB, 4);
  if (!count.ok()) return count.error();
  std::string out;
  for (int64_t i = 0; i < *count; ++i) out += Pick(call.random, Source::kB, words::Emoji());
  return Value(std::move(out));
}

base::Result<Value> RandStringBinary(const FunctionCall& call) {
  auto count = WholeArg(call, 0);
  if (!count.ok()) return count.error();
  // The length is checked before the loop starts, so a refused count costs no draws. A negative
  // one is checked as 0 and gives an empty text.
  if (base::Status status = CheckTextLength(call.name, *count > 0 ? static_cast<uint64_t>(*count) : 0); !status.ok()) return status.error();
  std::string out;
  for (int64_t i = 0; i < *count; ++i) out += call.random.Below(Source::kB, 2) ? '1' : '0';
  return Value(std::move(out));
}

// The length is drawn from Source::kB inside CharactersFrom, while the characters come from
// Source::kProcess.
base::Result<Value> RandStringAscii(const FunctionCall& call) { return CharactersFrom(call, Printable(), Source::kProcess); }

base::Result<Value> RandStringAlphanumeric(const FunctionCall& call) {
  return CharactersFrom(call, Alphanumeric(), Source::kProcess);
}

base::Result<Value> RandStringAlphabetic(const FunctionCall& call) {
  static const std::string kAlphabet = std::string(kUpper) + std::string(kLower);
  return CharactersFrom(call, kAlphabet, Source::kProcess);
}

base::Result<Value> RandStringNumeric(const FunctionCall& call) {
  // Only the length comes from Source::kB; the digits below use CryptoBytes.
  auto count = DrawCount(call, Source::kB);
  if (!count.ok()) return count.error();
  // Cryptographic bytes in batches; bytes of 250 and above are skipped so
  // that every digit is equally likely.
  std::string out;
  uint8_t batch[256];
  // The size is cast to signed because the count may be negative: compared as unsigned, -1 would
  // be huge and the loop would not stop in practice.
  while (static_cast<int64_t>(out.size()) < *count) {
    call.random.CryptoBytes(batch);
    for (uint8_t byte : batch) {
      // The 250 accepted values give each digit 25 times, and 137 becomes 7; keeping 250 to 255
      // would favour 0 to 5. The size is tested again here because the count can be reached in the
      // middle of a batch, and the rest of that batch is dropped.
      if (byte < 250 && static_cast<int64_t>(out.size()) < *count) out += kDigits[byte % 10];
    }
  }
  return Value(std::move(out));
}

}  // namespace zorv::tmpl
