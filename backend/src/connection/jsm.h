// JetStream management over the $JS.API request subjects: JSON in, JSON out,
// with the server's error description and code carried in the error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "natsutil/connection.h"

namespace zorv::connection {

struct JetStreamManagerOptions {
  std::string api_prefix;  // empty: "$JS.API"
  std::string domain;      // when set: "$JS.<domain>.API"
  std::chrono::milliseconds timeout{10000};
};

// JetStream error codes, the one list of those the backend tells apart.
inline constexpr int kJsErrNoMessageFound = 10037;
inline constexpr int kJsErrNotEnabledForAccount = 10039;
inline constexpr int kJsErrStreamNameInUse = 10058;
inline constexpr int kJsErrStreamNotFound = 10059;
// A publish whose expected last sequence (of the stream or of its subject)
// is not the one the stream holds.
inline constexpr int kJsErrWrongLastSequence = 10071;
// "peer remap failed": the server has removed the peer but found no other
// server for a new replica.
inline constexpr int kJsErrPeerRemapFailed = 10075;
inline constexpr int kJsErrNotEnabled = 10076;

// The one reading of a JetStream API answer. Text that is not a JSON
// object fails with kind kBadReply: "invalid JetStream API reply: " and the
// text's first 200 bytes. An object with an "error" object fails with
// ApiReplyError; any other object is the answer.
base::Result<nlohmann::json> DecodeApiReply(std::string_view data);

// The failure an "error" object of a JetStream answer describes:
// "<description> (<err_code>)" with code() the err_code (its "code" when
// it has no err_code); `undescribed` stands in for a missing description.
base::Error ApiReplyError(const nlohmann::json& error, std::string_view undescribed);

// The err_code of the first JetStream API error in the chain; 0 when none.
int JetStreamErrorCode(const base::Error& error);
// Account without JetStream, server without JetStream, or nobody answers.
bool IsJetStreamNotEnabled(const base::Error& error);

// How many names of the server's list one page of a JetStream list answer
// (STREAM.LIST, STREAM.NAMES) stands for: its entries under `key` and the
// names a cluster could not read in time, which it lists under "missing"
// (a stream whose servers are all offline is in both). The next page starts
// that many names further on; counting the entries alone would ask again for
// names the page already stood for.
int64_t ListPageCoverage(const nlohmann::json& page, const char* key);

class JetStreamManager {
 public:
  JetStreamManager(natsutil::ConnectionPtr conn, JetStreamManagerOptions options);

  // Sends body (or nothing) to "<prefix>.<api_subject>", e.g. "STREAM.INFO.X",
  // and returns the reply as DecodeApiReply reads it.
  base::Result<nlohmann::json> Request(const std::string& api_subject,
                                       const std::optional<nlohmann::json>& body = std::nullopt) const;

  // Request for a request that changes something (creates, updates,
  // deletes, purges, seals, pauses ...): a failure after the request went
  // out says that the change may have been applied (natsutil::ChangeError).
  base::Result<nlohmann::json> Change(const std::string& api_subject,
                                      const std::optional<nlohmann::json>& body = std::nullopt) const;

  // $JS.API.INFO: the account's JetStream usage and limits.
  base::Result<nlohmann::json> AccountInfo() const;

  std::string ApiSubject(const std::string& api_subject) const;
  const natsutil::ConnectionPtr& connection() const { return conn_; }
  const JetStreamManagerOptions& options() const { return options_; }

 private:
  natsutil::ConnectionPtr conn_;
  JetStreamManagerOptions options_;
  std::string prefix_;
};

}  // namespace zorv::connection
