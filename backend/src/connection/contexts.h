// NATS CLI contexts: the JSON files the NATS command-line tool keeps under
// <config>/nats/context/<name>.json, where <config> is $XDG_CONFIG_HOME or
// ~/.config. A context names its servers and credentials itself, or asks the
// `nsc` tool for them through an "nsc://operator/account/user" lookup.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::connection {

// A loaded context: everything needed to connect with it. Paths are
// absolute, with a leading "~" already expanded; an `nsc` lookup has been
// resolved into `url` and `creds`.
struct NatsContext {
  std::string name;         // file name without ".json"
  std::string path;         // the context file
  std::string description;
  std::string url;          // one URL or a comma-separated list; may be empty
  std::string nsc_url;      // the `nsc` lookup as written in the file
  std::string user;
  std::string password;
  std::string token;
  std::string creds;        // credentials file (user JWT and seed)
  std::string nkey;         // file holding an NKey seed
  std::string cert;         // TLS client certificate file
  std::string key;          // TLS client key file
  std::string ca;           // TLS CA file
  std::string inbox_prefix;
  std::string jetstream_domain;
  std::string jetstream_api_prefix;
  std::string jetstream_event_prefix;
  bool tls_first = false;   // not supported by the NATS client we use

  bool operator==(const NatsContext&) const = default;
};

// One context found on disk, loaded or with the reason it failed to load.
struct DiscoveredContext {
  std::string name;
  std::shared_ptr<const NatsContext> context;  // null when error is set
  std::optional<base::Error> error;
};

class ContextReader {
 public:
  struct Options {
    // The `nsc` folder of the global settings (empty: none set), read at
    // each lookup so a change applies at once.
    std::function<base::Result<std::string>()> nsc_folder;
    // PATH of the backend at start; the `nsc` child gets the nsc folder in
    // front of it. The backend's own environment is never changed.
    std::string start_path;
    std::chrono::milliseconds nsc_timeout = std::chrono::seconds(10);
  };

  // The context files, and $XDG_CONFIG_HOME, are read through env.
  ContextReader(platform::Env& env, Options options);

  // <config>/nats/context for the current $XDG_CONFIG_HOME or $HOME.
  std::filesystem::path ContextFolder() const;

  // Names of the non-empty *.json files (not folders) of the context
  // folder, sorted; none when the folder cannot be read.
  std::vector<std::string> KnownContexts() const;

  // The context of that exact name; "nats context %s not found" when no
  // known context has it.
  base::Result<std::shared_ptr<const NatsContext>> LoadByName(const std::string& name) const;

  // The context in that file (its name is the file name without ".json").
  base::Result<std::shared_ptr<const NatsContext>> LoadFile(const std::filesystem::path& file) const;

  // Every known context in name order, each loaded or with its error.
  std::vector<DiscoveredContext> Discover() const;

  // "path to the file must be an absolute path" for a relative path, else
  // the load error of the file, if any.
  base::Status ValidateContextFile(const std::string& path) const;

 private:
  base::Result<NatsContext> ParseContextFile(const std::filesystem::path& file) const;
  base::Status ResolveNscLookup(NatsContext& context) const;

  platform::Env& env_;
  Options options_;
};

}  // namespace zorv::connection
