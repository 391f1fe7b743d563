// The word lists behind the fake-data functions, written for this program.
#pragma once

#include <span>
#include <string_view>

namespace zorv::tmpl::words {

// The views do not own their text, so a Country must be built from strings that outlive it, as the
// literals in the tables do.
struct Country {
  std::string_view name;
  std::string_view alpha2;  // ISO 3166-1 alpha-2
  std::string_view alpha3;  // ISO 3166-1 alpha-3
};

// Views again, with the same lifetime rule as Country.
struct Currency {
  std::string_view code;  // ISO 4217
  std::string_view name;
};

// The spans refer to static arrays, so they may be stored freely, and the order of entries is the
// same on every call.
std::span<const std::string_view> FemaleFirstNames();
std::span<const std::string_view> MaleFirstNames();
std::span<const std::string_view> MiddleNames();
std::span<const std::string_view> LastNames();
std::span<const std::string_view> DomainSuffixes();
std::span<const std::string_view> Emoji();
// Entries have no leading dot, and neither do those of DomainSuffixes.
std::span<const std::string_view> FileExtensions();
std::span<const std::string_view> MimeTypes();
std::span<const std::string_view> FileNameWords();
std::span<const std::string_view> HashWords();
std::span<const std::string_view> StreetNames();
std::span<const std::string_view> StreetKinds();
std::span<const std::string_view> Cities();
std::span<const Country> Countries();
std::span<const std::string_view> UsStates();
std::span<const std::string_view> ColorNames();
std::span<const Currency> Currencies();

}  // namespace zorv::tmpl::words
