/*
 * Holds constant tables of names, places, file terms and currencies, and hands each one out as a
 * read-only span. The tables are constexpr arrays of views on string literals, so nothing is
 * allocated or copied and the spans stay valid for the whole run. Each accessor takes its length
 * from its array, so adding an entry needs no other change. No table is empty, so a caller may
 * pick an index below size() without testing for zero.
 */
#include "template/word_lists.h"

namespace zorv::tmpl::words {

namespace {

// The female and male lists have 40 entries each and share no name, so a name drawn from one is
// never found in the other.
constexpr std::string_view kFemaleFirstNames[] = {
    "Ada",    "Beatrix", "Clara",  "Dagny",  "Edith",  "Freya",   "Greta",  "Hanna",  "Ingrid", "Johanna",
    "Katla",  "Linnea",  "Maren",  "Nora",   "Olivia", "Petra",   "Ronja",  "Sigrid", "Tilda",  "Ulla",
    "Vera",   "Wilma",   "Yara",   "Zofia",  "Amara",  "Bianca",  "Celine", "Daria",  "Elena",  "Fiona",
    "Gemma",  "Helena",  "Iris",   "Julia",  "Kira",   "Leona",   "Mila",   "Nadia",  "Orla",   "Paula"};

constexpr std::string_view kMaleFirstNames[] = {
    "Anton",  "Bruno",  "Carl",   "David",  "Emil",   "Felix",  "Gustav", "Henrik", "Isak",   "Jonas",
    "Karl",   "Lukas",  "Magnus", "Niklas", "Oskar",  "Paul",   "Rasmus", "Sven",   "Tobias", "Ulrik",
    "Viktor", "Walter", "Yusuf",  "Zeno",   "Arvid",  "Bastian", "Casper", "Dennis", "Elias",  "Frode",
    "Gabriel", "Hugo",  "Ivan",   "Jakob",  "Kasper", "Leo",    "Milo",   "Noah",   "Otto",   "Peter"};

// One list for both sexes, with names such as "Friedrich" beside "Dorothea", so a middle name does
// not follow the choice of first name.
constexpr std::string_view kMiddleNames[] = {"Alexander", "Benedikt", "Christian", "Dorothea", "Elisabeth", "Friedrich",
                                             "Gabriele",  "Heinrich", "Isabella",  "Josephine", "Konstantin", "Louise",
                                             "Maria",     "Nikolaus", "Octavia",   "Philippa",  "Quentin",    "Rosalie",
                                             "Sebastian", "Theresa",  "Valentin",  "Wilhelmina"};

// Plain ASCII without spaces or apostrophes, so a last name can go into a user name or mail
// address once it is lowercased.
constexpr std::string_view kLastNames[] = {
    "Abbott",  "Bergstrom", "Castillo", "Dahl",     "Eriksen", "Fischer",  "Gallagher", "Holm",    "Ivanova",
    "Jansen",  "Kowalski",  "Lindqvist", "Moreau",  "Nakamura", "Okafor",  "Petersen",  "Quinn",   "Rossi",
    "Sandoval", "Tanaka",   "Ulrich",   "Vasquez",  "Weber",   "Xu",       "Yilmaz",    "Zimmerman", "Alvarez",
    "Brandt",  "Carvalho",  "Dubois",   "Engel",    "Fontaine", "Gruber",  "Hartmann",  "Iversen", "Jovanovic",
    "Keller",  "Larsen",    "Meyer",    "Nilsen"};

// Stored without the leading dot, so code that joins a host name has to add it. "example" and
// "test" are reserved top-level names that never resolve on the public internet; the others are
// real.
constexpr std::string_view kDomainSuffixes[] = {"com", "net", "org", "io", "dev", "info", "biz", "app", "example", "test"};

// Entries differ in byte length: "😀" takes four bytes in UTF-8 and "⭐" three. Code that measures
// or cuts text must not assume a fixed size.
constexpr std::string_view kEmoji[] = {"😀", "😂", "😍", "🤔", "😎", "🙌", "👍", "🎉", "🔥", "🌈", "🍕", "🚀",
                                       "🐱", "🐶", "🌻", "⚡", "❤", "⭐", "🎵", "📦", "🧩", "🍀", "🌍", "☕"};

// Stored without the dot, as the domain suffixes are.
constexpr std::string_view kFileExtensions[] = {"txt", "csv", "json", "yaml", "xml",  "html", "png", "jpg",
                                                "gif", "pdf", "zip",  "tar",  "gz",   "mp3",  "mp4", "wav",
                                                "md",  "log", "svg",  "webp", "docx", "xlsx", "bin", "toml"};

// Not parallel to kFileExtensions: index 2 is "text/html" here but "json" there, and the lengths
// are 20 and 24. A type and an extension picked by the same index do not belong together.
constexpr std::string_view kMimeTypes[] = {
    "text/plain",       "text/csv",         "text/html",        "application/json",         "application/xml",
    "application/pdf",  "application/zip",  "application/gzip", "application/octet-stream", "image/png",
    "image/jpeg",       "image/gif",        "image/svg+xml",    "image/webp",               "audio/mpeg",
    "audio/wav",        "video/mp4",        "video/webm",       "font/woff2",               "multipart/form-data"};

// Lower-case ASCII words without spaces or dots, so each can form the stem of a file name without
// quoting, as in "report" with "pdf".
constexpr std::string_view kFileNameWords[] = {"report", "invoice", "summary", "backup", "photo", "draft", "notes",
                                               "export", "budget",  "agenda",  "sketch", "config", "readme", "archive",
                                               "ledger", "minutes", "roster",  "sample", "outline", "manifest"};

// Also single lower-case words, kept apart from the file name words; the two lists have no entry
// in common.
constexpr std::string_view kHashWords[] = {"harbour", "lantern", "meadow", "quartz", "ember",  "willow", "pebble",
                                           "falcon",  "orchard", "tundra", "velvet", "summit", "breeze", "cobalt",
                                           "garnet",  "hollow",  "island", "juniper", "kettle", "marble"};

// Only the first part of a street name. Joined with an entry of kStreetKinds it gives names such
// as "Maple Street", 22 * 8 = 176 pairs in all.
constexpr std::string_view kStreetNames[] = {"Maple", "Oak",    "Birch",  "Cedar",   "Elm",    "Willow", "Chestnut",
                                             "Harbor", "Mill",  "River",  "Lake",    "Hill",   "Church", "School",
                                             "Station", "Market", "Garden", "Meadow", "Forest", "Sunset", "Park", "Bridge"};

constexpr std::string_view kStreetKinds[] = {"Street", "Avenue", "Road", "Lane", "Drive", "Way", "Court", "Place"};

// The cities carry no country and do not line up with kCountries: the first entries are
// "Amsterdam" and "Argentina". An address built from both lists may pair a city with a foreign
// country.
constexpr std::string_view kCities[] = {"Amsterdam", "Berlin",    "Copenhagen", "Dublin",  "Edinburgh", "Florence",
                                        "Geneva",    "Helsinki",  "Istanbul",   "Jakarta", "Kyoto",     "Lisbon",
                                        "Madrid",    "Nairobi",   "Oslo",       "Prague",  "Quebec",    "Reykjavik",
                                        "Stockholm", "Toronto",   "Utrecht",    "Vienna",  "Warsaw",    "Zurich",
                                        "Auckland",  "Barcelona", "Chicago",    "Denver",  "Lima",      "Montreal"};

// Name and both codes sit in one row, so a single pick keeps them consistent. The codes cannot be
// derived from the name or from each other: Switzerland is CH and CHE, Denmark DK and DNK. Rows
// are sorted by English name.
constexpr Country kCountries[] = {
    {"Argentina", "AR", "ARG"},   {"Australia", "AU", "AUS"},     {"Austria", "AT", "AUT"},
    {"Belgium", "BE", "BEL"},     {"Brazil", "BR", "BRA"},        {"Canada", "CA", "CAN"},
    {"Chile", "CL", "CHL"},       {"China", "CN", "CHN"},         {"Czechia", "CZ", "CZE"},
    {"Denmark", "DK", "DNK"},     {"Egypt", "EG", "EGY"},         {"Finland", "FI", "FIN"},
    {"France", "FR", "FRA"},      {"Germany", "DE", "DEU"},       {"Greece", "GR", "GRC"},
    {"Iceland", "IS", "ISL"},     {"India", "IN", "IND"},         {"Ireland", "IE", "IRL"},
    {"Italy", "IT", "ITA"},       {"Japan", "JP", "JPN"},         {"Kenya", "KE", "KEN"},
    {"Mexico", "MX", "MEX"},      {"Netherlands", "NL", "NLD"},   {"New Zealand", "NZ", "NZL"},
    {"Nigeria", "NG", "NGA"},     {"Norway", "NO", "NOR"},        {"Peru", "PE", "PER"},
    {"Poland", "PL", "POL"},      {"Portugal", "PT", "PRT"},      {"South Africa", "ZA", "ZAF"},
    {"South Korea", "KR", "KOR"}, {"Spain", "ES", "ESP"},         {"Sweden", "SE", "SWE"},
    {"Switzerland", "CH", "CHE"}, {"Turkey", "TR", "TUR"},        {"United Kingdom", "GB", "GBR"},
    {"United States", "US", "USA"}, {"Vietnam", "VN", "VNM"}};

// The fifty states by full name, without the federal district or territories. Some contain a
// space, such as "New Hampshire", so the entries are not single words.
constexpr std::string_view kUsStates[] = {
    "Alabama",       "Alaska",        "Arizona",       "Arkansas",     "California",     "Colorado",
    "Connecticut",   "Delaware",      "Florida",       "Georgia",      "Hawaii",         "Idaho",
    "Illinois",      "Indiana",       "Iowa",          "Kansas",       "Kentucky",       "Louisiana",
    "Maine",         "Maryland",      "Massachusetts", "Michigan",     "Minnesota",      "Mississippi",
    "Missouri",      "Montana",       "Nebraska",      "Nevada",       "New Hampshire",  "New Jersey",
    "New Mexico",    "New York",      "North Carolina", "North Dakota", "Ohio",          "Oklahoma",
    "Oregon",        "Pennsylvania",  "Rhode Island",  "South Carolina", "South Dakota", "Tennessee",
    "Texas",         "Utah",          "Vermont",       "Virginia",     "Washington",     "West Virginia",
    "Wisconsin",     "Wyoming"};

// Each entry is also a CSS colour keyword in lower case, so it can be used directly in a style
// sheet. That would stop holding if a free-form name were added.
constexpr std::string_view kColorNames[] = {"red",    "green",  "blue",     "yellow", "orange", "purple", "pink",
                                            "brown",  "black",  "white",    "gray",   "teal",   "navy",   "maroon",
                                            "olive",  "lime",   "cyan",     "magenta", "coral", "salmon", "indigo",
                                            "violet", "turquoise", "beige", "lavender", "crimson", "gold", "silver"};

// Code and name share a row for the same reason as in kCountries. The rows do not follow the
// country order, and one currency can serve several countries, as EUR does, so an index must not
// be carried from one table to the other.
constexpr Currency kCurrencies[] = {
    {"USD", "United States Dollar"}, {"EUR", "Euro"},            {"GBP", "Pound Sterling"},
    {"JPY", "Japanese Yen"},         {"CHF", "Swiss Franc"},     {"CAD", "Canadian Dollar"},
    {"AUD", "Australian Dollar"},    {"NZD", "New Zealand Dollar"}, {"SEK", "Swedish Krona"},
    {"NOK", "Norwegian Krone"},      {"DKK", "Danish Krone"},    {"PLN", "Polish Zloty"},
    {"CZK", "Czech Koruna"},         {"CNY", "Chinese Yuan"},    {"INR", "Indian Rupee"},
    {"BRL", "Brazilian Real"},       {"MXN", "Mexican Peso"},    {"ZAR", "South African Rand"},
    {"KRW", "South Korean Won"},     {"TRY", "Turkish Lira"},    {"ISK", "Icelandic Krona"}};

}  // namespace

// The array converts to a span of its full length. The caller gets a view of the table itself, and
// the const element type prevents changes through it.
std::span<const std::string_view> FemaleFirstNames() { return kFemaleFirstNames; }
std::span<const std::string_view> MaleFirstNames() { return kMaleFirstNames; }
std::span<const std::string_view> MiddleNames() { return kMiddleNames; }
std::span<const std::string_view> LastNames() { return kLastNames; }
std::span<const std::string_view> DomainSuffixes() { return kDomainSuffixes; }
std::span<const std::string_view> Emoji() { return kEmoji; }
std::span<const std::string_view> FileExtensions() { return kFileExtensions; }
std::span<const std::string_view> MimeTypes() { return kMimeTypes; }
std::span<const std::string_view> FileNameWords() { return kFileNameWords; }
std::span<const std::string_view> HashWords() { return kHashWords; }
// Returns the bare names; StreetKinds has to be picked separately.
std::span<const std::string_view> StreetNames() { return kStreetNames; }
std::span<const std::string_view> StreetKinds() { return kStreetKinds; }
std::span<const std::string_view> Cities() { return kCities; }
// A caller that needs both name and code should keep the chosen Country instead of picking twice,
// since two picks may hit different rows.
std::span<const Country> Countries() { return kCountries; }
std::span<const std::string_view> UsStates() { return kUsStates; }
std::span<const std::string_view> ColorNames() { return kColorNames; }
// As with Countries, one pick supplies a matching code and name.
std::span<const Currency> Currencies() { return kCurrencies; }

}  // namespace zorv::tmpl::words
