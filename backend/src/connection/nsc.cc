// `nsc` lookups of NATS CLI contexts: a context whose "nsc" entry reads
// "nsc://operator/account/user" gets its servers and credentials file from
// `nsc generate profile`.
#include <string>

#include <nlohmann/json.hpp>

#include "connection/contexts.h"
#include "platform/process.h"

namespace zorv::connection {

// Changes the context only after nsc has succeeded and its output has parsed as a JSON object. A
// field that the profile lacks keeps the context's own value.
base::Status ContextReader::ResolveNscLookup(NatsContext& context) const {
  if (context.nsc_url.empty()) return base::Ok();

  std::string folder;
  if (options_.nsc_folder) {
    auto configured = options_.nsc_folder();
    if (!configured.ok()) return configured.error();
    folder = *configured;
  }
  // The child gets the nsc folder in front of the start PATH; the backend's
  // own environment stays as it is.
  std::string search_path = options_.start_path;
  if (!folder.empty()) {
    // With folder "/opt/nsc" and start PATH "/usr/bin" this gives "/opt/nsc:/usr/bin" on Linux. An
    // empty start PATH gives the folder alone, since an empty element there would mean the current
    // directory.
    search_path = search_path.empty() ? folder
                                      : folder + platform::PathListSeparator() + search_path;
  }
  auto program = platform::LookPath("nsc", search_path);
  if (!program) return base::Error("cannot find 'nsc' in user path");

  platform::ProcessOptions run;
  run.argv = {program->string(), "generate", "profile", context.nsc_url};
  run.env = platform::ProcessEnvironment();
  // The child gets the same PATH that found the program.
  run.env["PATH"] = search_path;
  run.timeout = options_.nsc_timeout;
  auto result = platform::RunProcess(run);
  if (!result.ok()) return base::Error::Wrap("nsc invoke failed", result.error());
  if (!result->Success()) {
    std::string output = result->stdout_data + result->stderr_data;
    // A program that failed without a word is reported by its exit status instead.
    if (output.empty()) output = result->Status().error().message();
    return base::Error("nsc invoke failed: " + output);
  }

  // Parsing is told not to throw; bad JSON comes back as a discarded value, which is checked next.
  nlohmann::json profile = nlohmann::json::parse(result->stdout_data, nullptr, false);
  if (profile.is_discarded() || !profile.is_object()) {
    return base::Error("could not parse nsc output: invalid JSON");
  }
  if (auto creds = profile.find("user_creds"); creds != profile.end() && creds->is_string() &&
                                               !creds->get<std::string>().empty()) {
    context.creds = creds->get<std::string>();
  }
  if (auto op = profile.find("operator"); op != profile.end() && op->is_object()) {
    if (auto service = op->find("service"); service != op->end() && service->is_array()) {
      std::string urls;
      for (const auto& url : *service) {
        if (!url.is_string()) continue;
        if (!urls.empty()) urls += ",";
        urls += url.get<std::string>();
      }
      if (!urls.empty()) context.url = urls;
    }
  }
  return base::Ok();
}

}  // namespace zorv::connection
