/*
 * Gathers the account record over one work connection: first the JetStream account request, then
 * the payload limit the connection already holds, and last, if the caller wants it, the user
 * information request. Disabled JetStream and an unreadable user reply leave their optional fields
 * empty, while other request failures end the collection with an error. The version check stands
 * apart, so the caller decides whether the user request is sent.
 */
#include "accountinfo/account_info.h"

#include <optional>
#include <vector>

#include "base/numbers.h"
#include "connection/jsm.h"
#include "natsutil/request.h"

namespace zorv::accountinfo {
namespace {

constexpr auto kAccountInfoTimeout = std::chrono::seconds(5);
constexpr auto kUserInfoTimeout = std::chrono::milliseconds(1000);

// The user information of the connection's user, or none when the reply
// cannot be read or carries an error.
base::Result<std::optional<nlohmann::json>> RequestUserInfo(const natsutil::ConnectionPtr& conn) {
  auto reply = natsutil::Request(conn, "$SYS.REQ.USER.INFO", "", kUserInfoTimeout);
  if (!reply.ok()) {
    // Nobody answering is told in the client library's words here.
    if (reply.error().kind() == base::ErrorKind::kNoResponders) return natsutil::NatsError(NATS_NO_RESPONDERS);
    return reply.error();
  }
  natsMsg* msg = reply->get();
  // A null data pointer must not reach the std::string constructor; an empty text takes its place,
  // fails to parse and counts as no information.
  std::string data(natsMsg_GetData(msg) ? natsMsg_GetData(msg) : "", static_cast<size_t>(natsMsg_GetDataLength(msg)));
  // The false argument turns broken JSON into a discarded value instead of an exception.
  auto json = nlohmann::json::parse(data, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::optional<nlohmann::json>();
  auto error = json.find("error");
  if (error != json.end() && !error->is_null()) return std::optional<nlohmann::json>();
  auto user = json.find("data");
  if (user == json.end() || !user->is_object()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(*user);
}

}  // namespace

// Compares the first two parts as numbers, since as text "10" would sort before "9": 2.9.25 gives
// false, 2.10.0 and 3.0.0 give true. An empty version has a single part and gives true.
bool IsUserInfoSupported(const std::string& server_version) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (true) {
    size_t dot = server_version.find('.', pos);
    parts.push_back(server_version.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (parts.size() < 2) return true;
  const std::optional<int64_t> major = base::ParseInt64(parts[0]);
  const std::optional<int64_t> minor = base::ParseInt64(parts[1]);
  if (!major || !minor) return true;
  return *major > 2 || (*major == 2 && *minor >= 10);
}

base::Result<AccountInfoWithUserInfo> CollectAccountInfo(const natsutil::ConnectionPtr& conn,
                                                         bool ask_user_info, const logging::Logger& log) {
  AccountInfoWithUserInfo info;
  connection::JetStreamManagerOptions options;
  options.timeout = kAccountInfoTimeout;
  connection::JetStreamManager jsm(conn, options);
  auto account = jsm.AccountInfo();
  if (account.ok()) {
    info.account_info = *account;
  } else if (!connection::IsJetStreamNotEnabled(account.error())) {
    return base::Error::Wrap("cannot get account info", account.error());
  }
  info.max_message_payload = conn->MaxPayload();
  if (ask_user_info) {
    auto user = RequestUserInfo(conn);
    if (!user.ok()) {
      log.Error("cannot get user info", {logging::Err(user.error())});
      return base::Error::Wrap("cannot get user info", user.error());
    }
    info.user_info = *user;
  }
  return info;
}

}  // namespace zorv::accountinfo
