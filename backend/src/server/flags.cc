/*
 * Turns the command line into a Flags value and prints the matching usage text. Both work from one
 * table of definitions, in which each flag has a setter that parses its text and stores the result
 * in the right field. ParseFlags splits an argument into name and value, finds the definition and
 * calls its setter; a returned string is the reason for failure, nullopt means success. Defaults
 * come from a default-constructed Flags, so the usage text and the parser cannot disagree about
 * them.
 */
#include "server/flags.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "base/ascii.h"

namespace zorv::server {
namespace {

// The kind decides whether a flag needs a value and which word the usage text shows; the parsing
// itself is up to the setter.
enum class Kind { kInt, kBool, kString, kList };

struct FlagDef {
  std::string_view name;
  Kind kind;
  std::string_view usage;
  // Sets the parsed value; returns the parse failure's reason.
  std::function<std::optional<std::string>(Flags&, std::string_view)> set;
  // The default as the usage text shows it; empty shows none.
  std::string default_text;
};

// Covers digits beyond any base used here, so the caller must still compare the result with its
// base.
std::optional<int> DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return std::nullopt;
}

// A signed 64-bit integer, decimal or with a base prefix; the reason on failure.
std::variant<int64_t, std::string> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A lone "0" is too short for this branch and parses as decimal zero. "0x1F" gives 31 and "010"
  // gives 8, while "08" fails because 8 is no octal digit.
  if (text.size() >= 2 && text[0] == '0') {
    // Setting bit 0x20 lowercases an ASCII letter, so 0X, 0O and 0B work too.
    char p = static_cast<char>(text[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  // Catches an empty value, a bare sign and a bare prefix such as "0x".
  if (text.empty()) return std::string("parse error");
  // The negative range reaches one further than the positive one: 9223372036854775808 is allowed
  // only after a minus sign.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (char c : text) {
    std::optional<int> digit = DigitValue(c);
    if (!digit || *digit >= base) return std::string("parse error");
    // Checks before multiplying, so value never wraps. For 9223372036854775808 without a sign, the
    // last step compares 922337203685477580 with (limit - 8) / 10 = 922337203685477579 and refuses
    // it.
    if (value > (limit - static_cast<uint64_t>(*digit)) / static_cast<uint64_t>(base)) {
      return std::string("value out of range");
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(*digit);
  }
  // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude
  // does not fit in int64_t.
  if (negative) return static_cast<int64_t>(0 - value);
  return static_cast<int64_t>(value);
}

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// The member pointer lets one setter serve any integer field; on failure the field keeps its
// earlier value.
auto IntSetter(int64_t Flags::*field) {
  return [field](Flags& flags, std::string_view text) -> std::optional<std::string> {
    auto parsed = ParseInteger(text);
    if (auto* reason = std::get_if<std::string>(&parsed)) return *reason;
    flags.*field = std::get<int64_t>(parsed);
    return std::nullopt;
  };
}

auto BoolSetter(bool Flags::*field) {
  return [field](Flags& flags, std::string_view text) -> std::optional<std::string> {
    std::optional<bool> parsed = ParseBool(text);
    if (!parsed) return std::string("parse error");
    flags.*field = *parsed;
    return std::nullopt;
  };
}

auto StringSetter(std::string Flags::*field) {
  return [field](Flags& flags, std::string_view text) -> std::optional<std::string> {
    flags.*field = std::string(text);
    return std::nullopt;
  };
}

// Sorted by name, as the usage text lists them.
const std::vector<FlagDef>& Definitions() {
  // Built once, on first use, and never changed, so the pointers FindDefinition returns stay
  // valid.
  static const std::vector<FlagDef> defs = [] {
    Flags defaults;
    std::vector<FlagDef> list = {
        {"allow-origin", Kind::kList,
         "an extra origin allowed to call the API, e.g. a development web server (repeatable)",
         [](Flags& flags, std::string_view text) -> std::optional<std::string> {
           // Appends, so every use of the flag adds an origin; the other setters overwrite, and
           // the last use wins.
           flags.allow_origins.emplace_back(text);
           return std::nullopt;
         },
         ""},
        {"app-config-dir", Kind::kString, "the desktop shell's application configuration folder",
         StringSetter(&Flags::app_config_dir), base::Quote(defaults.app_config_dir)},
        {"app-data-dir", Kind::kString, "the desktop shell's application data folder",
         StringSetter(&Flags::app_data_dir), base::Quote(defaults.app_data_dir)},
        {"app-log-dir", Kind::kString, "the desktop shell's application log folder",
         StringSetter(&Flags::app_log_dir), base::Quote(defaults.app_log_dir)},
        {"log-mode", Kind::kString, "Log output mode ('console' or 'file')",
         StringSetter(&Flags::log_mode), base::Quote(defaults.log_mode)},
        {"port", Kind::kInt, "port to listen on", IntSetter(&Flags::port),
         std::to_string(defaults.port)},
        {"pprof", Kind::kBool, "enable profiling", BoolSetter(&Flags::pprof), ""},
        {"verbose", Kind::kBool, "verbose logging", BoolSetter(&Flags::verbose), ""},
    };
    return list;
  }();
  return defs;
}

const FlagDef* FindDefinition(std::string_view name) {
  for (const FlagDef& def : Definitions()) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kInt: return "int";
    case Kind::kString: return "string";
    case Kind::kList: return "value";
    case Kind::kBool: return "";
  }
  return "";
}

}  // namespace

base::Result<Flags> ParseFlags(const std::vector<std::string>& args) {
  Flags flags;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as an ordinary argument and ends the flags as well.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the flags
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return base::Error("bad flag syntax: " + std::string(arg));
    }
    // Stays empty without '=', which keeps "-log-mode" (takes the next argument) apart from
    // "-log-mode=" (sets an empty string).
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const FlagDef* def = FindDefinition(name);
    if (def == nullptr) {
      // Tested only after the lookup failed, so a defined flag named h or help would take
      // precedence.
      if (name == "h" || name == "help") {
        return base::Error("flag: help requested", base::ErrorKind::kCancelled);
      }
      return base::Error("flag provided but not defined: -" + std::string(name));
    }
    if (def->kind == Kind::kBool) {
      // A switch never consumes the next argument: in "-verbose false" it becomes true, and
      // "false" then ends the parsing.
      if (!value) value = "true";
      if (auto reason = def->set(flags, *value)) {
        return base::Error("invalid boolean value " + base::Quote(*value) + " for -" +
                           std::string(name) + ": " + *reason);
      }
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return base::Error("flag needs an argument: -" + std::string(name));
      }
      // Takes the next argument whatever it looks like, so "-port -5" passes -5 to the setter; the
      // increment keeps the loop from reading it again as a flag.
      value = args[++i];
    }
    if (auto reason = def->set(flags, *value)) {
      return base::Error("invalid value " + base::Quote(*value) + " for flag -" + std::string(name) +
                         ": " + *reason);
    }
  }
  return flags;
}

std::string FlagUsage(std::string_view program) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const FlagDef& def : Definitions()) {
    std::string line = "  -" + std::string(def.name);
    std::string_view kind = KindName(def.kind);
    // Switches have an empty kind name, so nothing follows their flag name.
    if (!kind.empty()) line += " " + std::string(kind);
    line += "\n    \t";
    line += def.usage;
    if (!def.default_text.empty()) line += " (default " + def.default_text + ")";
    text += line + "\n";
  }
  return text;
}

}  // namespace zorv::server
