/*
 * Asks an update service whether a newer version exists and fetches the offered archive. Checking
 * builds a query address, requires HTTPS, and turns the answer into an offer, no offer or an
 * error. Downloading takes such an offer, requires HTTPS for its address too, and checks the
 * signature before handing over the bytes. Both report through a callback, which runs before the
 * call returns if the address is refused.
 */
#include "updater/update_check.h"

#include <nlohmann/json.hpp>
#include <regex>

#include "updater/minisign.h"
#include "updater/version.h"

namespace zorv::updater {

namespace {

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be an invalid argument to isalnum and would
  // give a wrong table index below. A "+" in a version becomes "%2B", as a bare plus in a query
  // may be read as a space.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool IsRfc3339(const std::string& text) {
  // Checks the form and the range of each part, not whether the month has that many days. A second
  // of 60 is allowed for leap seconds.
  static const std::regex pattern(
      R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt ]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)(\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d))");
  return std::regex_match(text, pattern);
}

// A missing field and one of another type both come back as an empty string, so callers test only
// for emptiness.
std::string StringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string CheckUrl(const UpdaterConfig& c) {
  return c.endpoint + "?target=" + PercentEncode(c.target) + "&arch=" + PercentEncode(c.arch) +
         "&current_version=" + PercentEncode(c.current_version);
}

base::Status RequireHttps(std::string_view url) {
  if (url.size() < 8 || url.substr(0, 8) != "https://") {
    return base::Error("update addresses must use https: " + std::string(url));
  }
  return base::Ok();
}

base::Result<std::optional<UpdateOffer>> ParseUpdateAnswer(const HttpResponse& response,
                                                           const UpdaterConfig& config) {
  // Handled before parsing, because a 204 answer has no body and would fail as JSON.
  if (response.status == 204) return std::optional<UpdateOffer>();
  if (response.status < 200 || response.status > 299) {
    return base::Error("the update service answered with status " + std::to_string(response.status));
  }
  // The last argument turns exceptions off, so bad JSON yields a discarded value that is tested
  // below.
  auto json = nlohmann::json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return base::Error("the update service answered with invalid JSON");
  }
  UpdateOffer offer;
  offer.version = StringField(json, "version");
  offer.notes = StringField(json, "notes");
  offer.pub_date = StringField(json, "pub_date");
  auto current = Version::Parse(config.current_version);
  auto offered = Version::Parse(offer.version);
  // A missing version ends here too, since empty text does not parse.
  if (!offered) return base::Error("invalid value for `version`: " + offer.version);
  if (!offer.pub_date.empty() && !IsRfc3339(offer.pub_date)) {
    return base::Error("invalid value for `pub_date`: " + offer.pub_date);
  }
  // Address and signature come from the top level unless a "platforms" object exists. Then only
  // the entry for this machine counts, for example "linux-x86_64", and a missing entry is an error
  // with no return to the top level.
  const nlohmann::json* source = &json;
  if (auto platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
    std::string key = config.target + "-" + config.arch;
    auto entry = platforms->find(key);
    if (entry == platforms->end() || !entry->is_object()) {
      return base::Error("the platform `" + key + "` was not found on the response `platforms` object");
    }
    source = &*entry;
  }
  offer.url = StringField(*source, "url");
  offer.signature = StringField(*source, "signature");
  if (offer.url.empty()) return base::Error("the `url` field was not set on the updater response");
  if (offer.signature.empty()) {
    return base::Error("the `signature` field was not set on the updater response");
  }
  // Compared last, so an incomplete answer is an error even when its version is not newer. If the
  // running version cannot be parsed, any valid offer is passed on.
  if (current && Compare(*offered, *current) <= 0) return std::optional<UpdateOffer>();
  return std::optional<UpdateOffer>(std::move(offer));
}

void UpdateClient::Check(std::function<void(base::Result<std::optional<UpdateOffer>>)> done) {
  std::string url = CheckUrl(config_);
  if (base::Status status = RequireHttps(url); !status.ok()) {
    done(status.error());
    return;
  }
  // The callback uses this object's configuration when the answer arrives, so the client must
  // still exist then.
  transport_->Get(url, [this, done](base::Result<HttpResponse> response) {
    if (!response.ok()) {
      done(base::Error::Wrap("failed to check for updates", response.error()));
      return;
    }
    done(ParseUpdateAnswer(*response, config_));
  });
}

void UpdateClient::Download(const UpdateOffer& offer,
                            std::function<void(base::Result<std::string>)> done) {
  if (base::Status status = RequireHttps(offer.url); !status.ok()) {
    done(status.error());
    return;
  }
  // Copied because the offer is only a reference and may be gone by the time the download
  // finishes.
  std::string signature = offer.signature;
  transport_->Get(offer.url, [this, signature, done](base::Result<HttpResponse> response) {
    if (!response.ok()) {
      done(base::Error::Wrap("failed to download the update", response.error()));
      return;
    }
    // Stricter than the check, which accepts other 2xx answers: only 200 stands for a complete
    // file, whereas 206 would be a part of one.
    if (response->status != 200) {
      done(base::Error("failed to download the update: status " + std::to_string(response->status)));
      return;
    }
    if (base::Status status = VerifyMinisign(config_.public_key, signature, response->body); !status.ok()) {
      done(base::Error::Wrap("the update signature does not verify", status.error()));
      return;
    }
    done(std::move(response->body));
  });
}

}  // namespace zorv::updater
