// The stored connection record: how to reach one NATS deployment. A record
// has a work side that every feature uses and an optional system-account
// side; each side is either a NATS CLI context (by name or by file) or a URL
// with one kind of credentials.
//
// In memory every secret (password, token, NKey seed, user information in
// the URL) is plain text; only the storage encrypts them, and no API answer
// ever carries them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::connection {

struct NatsContext;

// Values of ConnectionDetails::authentication_type that have a meaning.
inline constexpr std::string_view kAuthNone = "none";
inline constexpr std::string_view kAuthUsernamePassword = "username_password";
inline constexpr std::string_view kAuthToken = "token";
inline constexpr std::string_view kAuthNkey = "nkey";
inline constexpr std::string_view kAuthCredsFile = "credsFile";

// Whether the text is one of the types above.
inline bool IsAuthenticationType(std::string_view type) {
  return type == kAuthNone || type == kAuthUsernamePassword || type == kAuthToken || type == kAuthNkey ||
         type == kAuthCredsFile;
}

// Whether a side of this authentication type uses the credentials of
// `credentials` (one of the types above): a known type uses only its own,
// any other text uses every kind.
inline bool UsesCredential(std::string_view authentication_type, std::string_view credentials) {
  return !IsAuthenticationType(authentication_type) || authentication_type == credentials;
}

// Texts of the package's well-known errors.
inline constexpr std::string_view kNoSysConnectionConfigured = "no sys connection configured";
inline constexpr std::string_view kJetStreamNotEnabled = "JetStream not enabled on server";

struct UsernamePassword {
  std::string username;
  std::string password;

  bool operator==(const UsernamePassword&) const = default;
};

struct MessageTransformationSettings {
  std::string dir;
  std::string command;
  bool transform_in_lists = false;

  bool operator==(const MessageTransformationSettings&) const = default;
};

struct StreamSettings {
  bool realtime_mode_disabled = false;
  MessageTransformationSettings message_transformation;

  bool operator==(const StreamSettings&) const = default;
};

struct KvSettings {
  bool key_listing_disabled = false;

  bool operator==(const KvSettings&) const = default;
};

// One side of a connection.
struct ConnectionDetails {
  bool context_connection = false;
  std::string context_name;
  std::string context_file_path;

  // Not stored: filled when the record is read with its validity. For a
  // valid context side, the context it is connected with.
  std::shared_ptr<const NatsContext> loaded_context;
  bool valid = false;
  std::string non_valid_reason;

  // One URL or a comma-separated list, user information included.
  std::string url;
  std::string authentication_type;
  std::optional<UsernamePassword> username_password;
  std::string token;
  std::string nkey;  // NKey seed
  std::string creds_file_path;

  // Set on records read in the list form, whose secrets stay encrypted:
  // which of them are stored non-empty, also when the key does not open
  // them. Such a record carries no password, token, seed or URL user
  // information, only the user name. An update's record counts them as
  // given while it is checked.
  struct StoredSecrets {
    bool password = false;
    bool token = false;
    bool nkey = false;
    bool username = false;

    bool operator==(const StoredSecrets&) const = default;
  };
  std::optional<StoredSecrets> stored_secrets;

  // Field by field; a loaded context by identity.
  bool operator==(const ConnectionDetails&) const = default;
};

// Whether a side has the secret, in plain text or (list records) stored.
inline bool HasPassword(const ConnectionDetails& d) {
  if (d.stored_secrets) return d.stored_secrets->password;
  return d.username_password && !d.username_password->password.empty();
}
inline bool HasUsername(const ConnectionDetails& d) {
  if (d.stored_secrets && d.stored_secrets->username) return true;
  return d.username_password && !d.username_password->username.empty();
}
inline bool HasToken(const ConnectionDetails& d) {
  return d.stored_secrets ? d.stored_secrets->token : !d.token.empty();
}
inline bool HasNkey(const ConnectionDetails& d) {
  return d.stored_secrets ? d.stored_secrets->nkey : !d.nkey.empty();
}

struct Connection {
  std::string id;  // UUID version 4, 36 characters
  std::string name;
  ConnectionDetails work_connection;
  std::optional<ConnectionDetails> sys_connection;
  StreamSettings stream_settings;
  KvSettings kv_settings;
  std::chrono::system_clock::time_point created_at{};

  // Not stored: both sides usable. Filled when read with validity.
  bool valid = false;
  // Not stored: set when the record was read but its secrets could not be
  // decrypted (lost or replaced key). The secrets are then empty and the
  // record counts as not valid; it can be deleted, or saved keeping its
  // stored secrets as they are.
  std::string load_error;

  bool operator==(const Connection&) const = default;
};

}  // namespace zorv::connection
