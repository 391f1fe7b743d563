/*
 * Finds NATS CLI context files and loads them into immutable shared objects. A load by name first
 * checks the name against the folder listing, then follows the same path as a load by file: parse
 * the JSON, resolve the nsc lookup, share the result. Nothing is cached here, so each call sees
 * the files as they are at that moment. Failures come back as error values, and parser messages
 * are shortened before they are passed on.
 */
#include "connection/contexts.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_members.h"
#include "platform/env.h"
#include "platform/process.h"

namespace zorv::connection {
namespace {

constexpr std::string_view kContextExtension = ".json";

std::string HomeFolder() { return platform::HomeFolder().string(); }

// A leading "~" means the user's home folder, as the NATS tool writes it.
std::string ExpandHome(const std::string& path) {
  if (path == "~") return HomeFolder();
  // Dropping only the "~" keeps the slash: with home /home/u, "~/a.creds" becomes
  // "/home/u/a.creds". A form such as "~bob/a.creds" is left as written.
  if (path.starts_with("~/")) return HomeFolder() + path.substr(1);
  return path;
}

// The parser's message without its quote of the text last read, which may
// be part of a password.
std::string ParseErrorText(std::string text) {
  // Cuts from the marker to the end, so any text after the quote goes too.
  if (size_t quote = text.find("; last read:"); quote != std::string::npos) text.resize(quote);
  if (text.starts_with("[json.exception.")) {
    if (size_t end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

ContextReader::ContextReader(platform::Env& env, Options options) : env_(env), options_(std::move(options)) {}

std::filesystem::path ContextReader::ContextFolder() const {
  const std::optional<std::string> xdg = env_.Variable("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset and leads to the .config folder in the home
  // folder.
  std::filesystem::path config = xdg && !xdg->empty() ? std::filesystem::path(*xdg)
                                                      : std::filesystem::path(HomeFolder()) / ".config";
  return config / "nats" / "context";
}

base::Result<NatsContext> ContextReader::ParseContextFile(const std::filesystem::path& file) const {
  auto opened = env_.OpenRandomAccess(file);
  if (!opened.ok()) {
    const bool missing = opened.error().kind() == base::ErrorKind::kNotFound;
    return base::Error("open " + file.string() + ": " + (missing ? "no such file or directory" : "permission denied"));
  }
  // What cannot be read (a folder) reads as nothing, and fails to parse.
  std::string text((*opened)->size(), '\0');
  if (!(*opened)->ReadAt(0, text.data(), text.size()).ok()) text.clear();
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return base::Error("invalid context file " + file.string() + ": " + ParseErrorText(e.what()));
  }
  if (!j.is_object()) {
    return base::Error("invalid context file " + file.string() + ": not a JSON object");
  }
  NatsContext c;
  std::string base_name = file.filename().string();
  // "prod.json" gives the name "prod". LoadFile accepts files with other endings too, and those
  // keep their full name.
  if (base_name.ends_with(kContextExtension)) {
    base_name.resize(base_name.size() - kContextExtension.size());
  }
  c.name = base_name;
  c.path = file.string();
  c.description = base::StringMember(j, "description");
  c.url = base::StringMember(j, "url");
  c.nsc_url = base::StringMember(j, "nsc");
  c.user = base::StringMember(j, "user");
  c.password = base::StringMember(j, "password");
  c.token = base::StringMember(j, "token");
  // Only the members that hold file paths get "~" expanded; the others are taken as written.
  c.creds = ExpandHome(base::StringMember(j, "creds"));
  c.nkey = ExpandHome(base::StringMember(j, "nkey"));
  c.cert = ExpandHome(base::StringMember(j, "cert"));
  c.key = ExpandHome(base::StringMember(j, "key"));
  c.ca = ExpandHome(base::StringMember(j, "ca"));
  c.inbox_prefix = base::StringMember(j, "inbox_prefix");
  c.jetstream_domain = base::StringMember(j, "jetstream_domain");
  c.jetstream_api_prefix = base::StringMember(j, "jetstream_api_prefix");
  c.jetstream_event_prefix = base::StringMember(j, "jetstream_event_prefix");
  // A value that is not a boolean is ignored and leaves the default false, rather than failing the
  // load.
  if (auto it = j.find("tls_first"); it != j.end() && it->is_boolean()) c.tls_first = it->get<bool>();
  return c;
}

std::vector<std::string> ContextReader::KnownContexts() const {
  std::vector<std::string> names;
  const std::filesystem::path folder = ContextFolder();
  auto listed = env_.ListDirectory(folder);
  if (!listed.ok()) return names;
  for (const std::string& file_name : *listed) {
    // The size check rejects a file called just ".json", whose context name would be empty.
    if (!file_name.ends_with(kContextExtension) || file_name.size() == kContextExtension.size()) {
      continue;
    }
    auto info = env_.Stat(folder / file_name);
    // A file that cannot be examined is skipped like a folder or an empty file, so it is missing
    // from the names instead of being reported as an error.
    if (!info.ok() || info->type != platform::FileType::kRegular || info->size == 0) continue;
    names.push_back(file_name.substr(0, file_name.size() - kContextExtension.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

base::Result<std::shared_ptr<const NatsContext>> ContextReader::LoadByName(
    const std::string& name) const {
  // Only names found in the context folder are loaded, so a name from
  // outside never leads to another file.
  auto known = KnownContexts();
  if (std::find(known.begin(), known.end(), name) == known.end()) {
    return base::Error("nats context " + name + " not found");
  }
  return LoadFile(ContextFolder() / (name + std::string(kContextExtension)));
}

base::Result<std::shared_ptr<const NatsContext>> ContextReader::LoadFile(
    const std::filesystem::path& file) const {
  auto parsed = ParseContextFile(file);
  if (!parsed.ok()) return parsed.error();
  // The lookup changes the parsed context in place, so it must run before the context is shared as
  // const.
  if (base::Status status = ResolveNscLookup(*parsed); !status.ok()) return status.error();
  return std::shared_ptr<const NatsContext>(std::make_shared<NatsContext>(std::move(*parsed)));
}

std::vector<DiscoveredContext> ContextReader::Discover() const {
  std::vector<DiscoveredContext> found;
  for (const auto& name : KnownContexts()) {
    // LoadByName lists the folder again, so a file removed since the outer listing gives an entry
    // with an error and the scan goes on.
    auto loaded = LoadByName(name);
    // Starts with neither context nor error; the branches below set exactly one of them.
    DiscoveredContext d{name, nullptr, std::nullopt};
    if (loaded.ok()) {
      d.context = *loaded;
    } else {
      d.error = loaded.error();
    }
    found.push_back(std::move(d));
  }
  return found;
}

base::Status ContextReader::ValidateContextFile(const std::string& path) const {
  // A relative path would depend on the working folder of the process. A path starting with "~" is
  // refused as well, since it is not expanded here.
  if (!std::filesystem::path(path).is_absolute()) {
    return base::Error("path to the file must be an absolute path");
  }
  // Validates by doing a full load, nsc lookup included, and then dropping the result, so a valid
  // file is one that can be loaded right now.
  auto loaded = LoadFile(path);
  if (!loaded.ok()) return loaded.error();
  return base::Ok();
}

}  // namespace zorv::connection
