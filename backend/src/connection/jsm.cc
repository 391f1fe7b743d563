/*
 * Speaks the JetStream API as JSON requests and replies over a NATS connection. Request builds the
 * subject from the prefix fixed in the constructor, sends the body and gives the raw reply to
 * DecodeApiReply, which turns an error object into a base::Error through ApiReplyError. The code
 * kept in that error is what JetStreamErrorCode and IsJetStreamNotEnabled later read.
 * ListPageCoverage serves callers that page through lists.
 */
#include "connection/jsm.h"

#include <string>
#include <unordered_set>

#include <nats/nats.h>

#include "natsutil/owners.h"
#include "natsutil/request.h"

namespace zorv::connection {

base::Result<nlohmann::json> DecodeApiReply(std::string_view data) {
  // With exceptions switched off, parse answers bad text with a discarded value, tested next.
  auto json = nlohmann::json::parse(data, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return base::Error("invalid JetStream API reply: " + std::string(data.substr(0, 200)),
                       base::ErrorKind::kBadReply);
  }
  if (auto error = json.find("error"); error != json.end() && error->is_object()) {
    return ApiReplyError(*error, "unknown JetStream API error");
  }
  return json;
}

// For err_code 10059 and description "stream not found" the message is "stream not found (10059)"
// and the code 10059. With just code 503 the message ends in "(0)" while the error's code is 503.
base::Error ApiReplyError(const nlohmann::json& error, std::string_view undescribed) {
  auto number = [&](const char* key) {
    auto it = error.find(key);
    return it != error.end() && it->is_number_integer() ? it->get<int>() : 0;
  };
  const int err_code = number("err_code");
  auto text = error.find("description");
  std::string description = text != error.end() && text->is_string() ? text->get<std::string>()
                                                                      : std::string(undescribed);
  return base::Error(description + " (" + std::to_string(err_code) + ")", base::ErrorKind::kInternal,
                     err_code != 0 ? err_code : number("code"));
}

int JetStreamErrorCode(const base::Error& error) {
  // The outermost code that is not 0 wins, so an error wrapped without a code still answers with
  // its cause's.
  for (const base::Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->code() != 0) return e->code();
  }
  return 0;
}

bool IsJetStreamNotEnabled(const base::Error& error) {
  int code = JetStreamErrorCode(error);
  return code == kJsErrNotEnabledForAccount || code == kJsErrNotEnabled ||
         error.Is(base::ErrorKind::kNoResponders);
}

namespace {

// The name of an entry of a list page: the entry itself (STREAM.NAMES) or its
// configuration's name (STREAM.LIST).
std::string ListEntryName(const nlohmann::json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (!entry.is_object()) return {};
  auto config = entry.find("config");
  if (config == entry.end() || !config->is_object()) return {};
  auto name = config->find("name");
  return name != config->end() && name->is_string() ? name->get<std::string>() : std::string();
}

}  // namespace

// With entries A and B and missing B and C the answer is 3: two entries, plus C, since B is
// already counted.
int64_t ListPageCoverage(const nlohmann::json& page, const char* key) {
  if (!page.is_object()) return 0;
  std::unordered_set<std::string> listed;
  int64_t covered = 0;
  if (auto entries = page.find(key); entries != page.end() && entries->is_array()) {
    covered = static_cast<int64_t>(entries->size());
    // An entry without a readable name goes in as the empty string yet still counts in the size
    // above.
    for (const auto& entry : *entries) listed.insert(ListEntryName(entry));
  }
  if (auto missing = page.find("missing"); missing != page.end() && missing->is_array()) {
    for (const auto& name : *missing) {
      if (!name.is_string() || listed.count(name.get<std::string>()) == 0) ++covered;
    }
  }
  return covered;
}

JetStreamManager::JetStreamManager(natsutil::ConnectionPtr conn, JetStreamManagerOptions options)
    : conn_(std::move(conn)), options_(std::move(options)) {
  // A domain wins over an API prefix. Trailing dots of a prefix go, as ApiSubject adds its own:
  // "X.API." gives "X.API.INFO".
  if (!options_.domain.empty()) {
    prefix_ = "$JS." + options_.domain + ".API";
  } else if (!options_.api_prefix.empty()) {
    prefix_ = options_.api_prefix;
    while (!prefix_.empty() && prefix_.back() == '.') prefix_.pop_back();
  } else {
    prefix_ = "$JS.API";
  }
}

std::string JetStreamManager::ApiSubject(const std::string& api_subject) const {
  return prefix_ + "." + api_subject;
}

base::Result<nlohmann::json> JetStreamManager::Request(const std::string& api_subject,
                                                       const std::optional<nlohmann::json>& body) const {
  if (!conn_) return base::Error("no active connection");
  std::string payload;
  if (body) {
    // dump throws on strings that are not valid UTF-8; that becomes an error before anything is
    // sent.
    try {
      payload = body->dump();
    } catch (const std::exception& e) {
      return base::Error(e.what());
    }
  }
  auto reply = natsutil::Request(conn_, ApiSubject(api_subject), payload, options_.timeout);
  if (!reply.ok()) return reply.error();
  natsMsg* msg = reply->get();
  // The data pointer may be null for an empty reply, and a string_view must not be built from a
  // null C string.
  return DecodeApiReply(std::string_view(natsMsg_GetData(msg) ? natsMsg_GetData(msg) : "",
                                         static_cast<size_t>(natsMsg_GetDataLength(msg))));
}

base::Result<nlohmann::json> JetStreamManager::Change(const std::string& api_subject,
                                                      const std::optional<nlohmann::json>& body) const {
  auto reply = Request(api_subject, body);
  if (!reply.ok()) return natsutil::ChangeError(reply.error());
  return reply;
}

base::Result<nlohmann::json> JetStreamManager::AccountInfo() const { return Request("INFO"); }

}  // namespace zorv::connection
