// Fake data: files, addresses, people, network addresses, colours,
// currencies, hashes and crypto-currency addresses.
#include <openssl/evp.h>

#include "template/function_table.h"
#include "template/pick.h"
#include "template/word_lists.h"

namespace zorv::tmpl {

namespace {

constexpr std::string_view kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Letters and digits without 0, I, O and l.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Makes one draw per character; a count of zero or less gives an empty text. The alphabet must not
// be empty: a bound of 0 means the whole 64-bit range to Below, as RandUintRange relies on, and
// the index would then run past the alphabet.
std::string Draw(RandomSources& random, Source source, std::string_view alphabet, int64_t count) {
  std::string out;
  for (int64_t i = 0; i < count; ++i) out += alphabet[random.Below(source, alphabet.size())];
  return out;
}

// The list holds views, so the word is copied into a string that the Value can own.
base::Result<Value> WordFrom(const FunctionCall& call, Source source, std::span<const std::string_view> list) {
  return Value(std::string(Pick(call.random, source, list)));
}

// Hashes a word from a fixed list rather than random bytes, so there are at most as many different
// results per digest as there are words.
base::Result<Value> HashOfRandomWord(const FunctionCall& call, const EVP_MD* digest) {
  std::string_view word = Pick(call.random, Source::kB, words::HashWords());
  // The buffer has room for the largest digest OpenSSL supports. EVP_Digest stores the real size
  // in length, and only that many bytes are turned into hex: 16 for MD5, 32 for SHA-256 and 64 for
  // SHA-512.
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(word.data(), word.size(), hash, &length, digest, nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0xA7 becomes "a7".
    text += kHex[hash[i] >> 4];
    text += kHex[hash[i] & 15];
  }
  return Value(std::move(text));
}

// Both bounds can be drawn, and the result has no padding: 7 stays "7".
std::string Number(RandomSources& random, Source source, int64_t low, int64_t high) {
  return std::to_string(random.Between(source, low, high));
}

}  // namespace

base::Result<Value> RandFileExtension(const FunctionCall& call) { return WordFrom(call, Source::kA, words::FileExtensions()); }

base::Result<Value> RandMimeType(const FunctionCall& call) { return WordFrom(call, Source::kA, words::MimeTypes()); }

// Builds word, underscore, number, dot and extension, such as "word_42.ext". Separate statements
// fix the order of the draws, which C++ would leave open between the operands of one long +
// expression.
base::Result<Value> RandFileName(const FunctionCall& call) {
  std::string name(Pick(call.random, Source::kB, words::FileNameWords()));
  name += '_' + Number(call.random, Source::kB, 1, 999);
  name += '.';
  name += Pick(call.random, Source::kB, words::FileExtensions());
  return Value(std::move(name));
}

base::Result<Value> RandCryptoEtheriumAddress(const FunctionCall& call) {
  return Value("0x" + Draw(call.random, Source::kB, kAlphanumeric, 40));
}

base::Result<Value> RandCryptoBitcoinAddress(const FunctionCall& call) {
  static constexpr std::string_view kPrefixes[] = {"bc1", "3", "1"};
  std::string address(Pick(call.random, Source::kB, std::span<const std::string_view>(kPrefixes)));
  // The drawn part has 25 to 33 characters, so the whole address has 26 to 34 with a one-character
  // prefix and 28 to 36 with "bc1".
  address += Draw(call.random, Source::kB, kBase58, call.random.Between(Source::kB, 25, 33));
  return Value(std::move(address));
}

base::Result<Value> RandHashMd5(const FunctionCall& call) { return HashOfRandomWord(call, EVP_md5()); }
base::Result<Value> RandHashSha256(const FunctionCall& call) { return HashOfRandomWord(call, EVP_sha256()); }
base::Result<Value> RandHashSha512(const FunctionCall& call) { return HashOfRandomWord(call, EVP_sha512()); }

base::Result<Value> RandPersonFirstName(const FunctionCall& call) {
  // The first draw picks the list and the second the name, so both lists are equally likely even
  // if their lengths differ.
  bool female = call.random.Below(Source::kA, 2) == 1;
  return WordFrom(call, Source::kA, female ? words::FemaleFirstNames() : words::MaleFirstNames());
}

base::Result<Value> RandPersonFirstNameFemale(const FunctionCall& call) {
  return WordFrom(call, Source::kB, words::FemaleFirstNames());
}

base::Result<Value> RandPersonFirstNameMale(const FunctionCall& call) {
  return WordFrom(call, Source::kB, words::MaleFirstNames());
}

base::Result<Value> RandPersonMiddleName(const FunctionCall& call) { return WordFrom(call, Source::kA, words::MiddleNames()); }

base::Result<Value> RandPersonLastName(const FunctionCall& call) { return WordFrom(call, Source::kA, words::LastNames()); }

// A draw of 1 means male here but selects the female list in RandPersonFirstName. The functions
// draw separately, so a gender and a first name in one template may disagree.
base::Result<Value> RandPersonGender(const FunctionCall& call) {
  return Value(call.random.Below(Source::kA, 2) ? "male" : "female");
}

// Makes its own draw, so it does not abbreviate the result of an earlier RandPersonGender call.
base::Result<Value> RandPersonGenderAbbr(const FunctionCall& call) {
  return Value(call.random.Below(Source::kA, 2) ? "m" : "f");
}

// Street name and street kind are drawn independently, so any name can meet any kind.
base::Result<Value> RandAddressStreet(const FunctionCall& call) {
  std::string street(Pick(call.random, Source::kB, words::StreetNames()));
  street += ' ';
  street += Pick(call.random, Source::kB, words::StreetKinds());
  return Value(std::move(street));
}

base::Result<Value> RandAddressHouseNumber(const FunctionCall& call) {
  // The draw is uniform over the seven entries, so A, B and C each come up once in seven on
  // average. Repeating an entry is what raises its weight; removing a repeat changes the odds of
  // the others.
  static constexpr std::string_view kSuffixes[] = {"", "", "", "", "A", "B", "C"};
  std::string number = Number(call.random, Source::kA, 1, 5000);
  number += Pick(call.random, Source::kA, std::span<const std::string_view>(kSuffixes));
  return Value(std::move(number));
}

base::Result<Value> RandAddressCity(const FunctionCall& call) { return WordFrom(call, Source::kB, words::Cities()); }

base::Result<Value> RandAddressPostCode(const FunctionCall& call) {
  // Drawn digit by digit instead of as a number, so the result has five characters even when it
  // starts with zeros, as in "00420".
  return Value(Draw(call.random, Source::kB, "0123456789", 5));
}

base::Result<Value> RandAddressCountry(const FunctionCall& call) {
  // The three country functions each pick a row of their own, so a name, a two-letter code and a
  // three-letter code from separate calls can belong to different countries.
  return Value(std::string(Pick(call.random, Source::kB, words::Countries()).name));
}

base::Result<Value> RandAddressCountryCode(const FunctionCall& call) {
  return Value(std::string(Pick(call.random, Source::kB, words::Countries()).alpha2));
}

base::Result<Value> RandAddressCountryAbbr(const FunctionCall& call) {
  return Value(std::string(Pick(call.random, Source::kB, words::Countries()).alpha3));
}

base::Result<Value> RandAddressState(const FunctionCall& call) { return WordFrom(call, Source::kB, words::UsStates()); }

base::Result<Value> RandIpV4(const FunctionCall& call) {
  // The first part starts at 1, so an address cannot begin with 0; the other three parts cover 0
  // to 255.
  std::string address = Number(call.random, Source::kB, 1, 255);
  for (int i = 0; i < 3; ++i) address += '.' + Number(call.random, Source::kB, 0, 255);
  return Value(std::move(address));
}

base::Result<Value> RandIpV6(const FunctionCall& call) {
  std::string address;
  for (int group = 0; group < 8; ++group) {
    if (group > 0) address += ':';
    // Drawing from 1 to 8 means that no group has a leading zero and there are no zero groups to
    // shorten, so the address has 8 * 4 digits and 7 colons, 39 characters.
    address += Draw(call.random, Source::kB, "12345678", 4);
  }
  return Value(std::move(address));
}

base::Result<Value> RandColorName(const FunctionCall& call) { return WordFrom(call, Source::kB, words::ColorNames()); }

base::Result<Value> RandColorHex(const FunctionCall& call) {
  // Six digits are three bytes, two digits per colour channel, with letters in upper case.
  return Value("#" + Draw(call.random, Source::kB, "0123456789ABCDEF", 6));
}

base::Result<Value> RandColorRgb(const FunctionCall& call) {
  // The result is the bare list, such as "12,0,255", without spaces or a surrounding rgb().
  std::string rgb = Number(call.random, Source::kB, 0, 255);
  for (int i = 0; i < 2; ++i) rgb += ',' + Number(call.random, Source::kB, 0, 255);
  return Value(std::move(rgb));
}

base::Result<Value> RandCurrencyCode(const FunctionCall& call) {
  // Code and name come from separate draws and from different sources, so this code need not
  // belong to the currency that RandCurrencyName returns.
  return Value(std::string(Pick(call.random, Source::kB, words::Currencies()).code));
}

base::Result<Value> RandCurrencyName(const FunctionCall& call) {
  return Value(std::string(Pick(call.random, Source::kA, words::Currencies()).name));
}

base::Result<Value> RandCountryCode2(const FunctionCall& call) {
  return Value(std::string(Pick(call.random, Source::kA, words::Countries()).alpha2));
}

}  // namespace zorv::tmpl
