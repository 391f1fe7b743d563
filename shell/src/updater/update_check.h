#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::updater {

struct UpdaterConfig {
  std::string endpoint;    // https://…/update_check
  std::string public_key;  // base64 minisign public-key file
  std::string target;      // "linux"
  std::string arch;        // "x86_64"
  std::string current_version;
};

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

// Plain HTTPS GET; the answer arrives once through `done`.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Get(const std::string& url, std::function<void(base::Result<HttpResponse>)> done) = 0;
};

// endpoint?target=…&arch=…&current_version=…
std::string CheckUrl(const UpdaterConfig& config);

// Update addresses must be HTTPS.
base::Status RequireHttps(std::string_view url);

// The update service's answer: 204 or an offer that is not newer means no
// update (nullopt); a malformed answer is an error with the updater's text.
base::Result<std::optional<UpdateOffer>> ParseUpdateAnswer(const HttpResponse& response,
                                                           const UpdaterConfig& config);

// Check and download with the transport injected; the download is handed
// back only when its signature verifies against the configured key.
class UpdateClient {
 public:
  UpdateClient(UpdaterConfig config, Transport* transport)
      : config_(std::move(config)), transport_(transport) {}

  void Check(std::function<void(base::Result<std::optional<UpdateOffer>>)> done);
  void Download(const UpdateOffer& offer, std::function<void(base::Result<std::string>)> done);

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  Transport* transport_;
};

}  // namespace zorv::updater
