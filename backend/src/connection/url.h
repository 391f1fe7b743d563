// User information inside a connection URL ("nats://user:pass@host") is a
// secret: it is shown and logged only redacted.
#pragma once

#include <string>
#include <string_view>

namespace zorv::connection {

// Redacts every URL of a comma-separated list: "nats://user:pass@host"
// becomes "nats://user:xxxxx@host", "nats://token@host" becomes
// "nats://xxxxx@host". URLs without user information stay as they are.
std::string RedactURL(std::string_view urls);

// The URL list as an edit form sends it back: every URL whose user
// information is a redacted form found in stored_urls ("user:xxxxx",
// "xxxxx") gets the stored user information again, whatever its host.
std::string RestoreRedactedUserInfo(std::string_view urls, std::string_view stored_urls);

// Whether RestoreRedactedUserInfo would put stored user information back
// into a URL of the list: one carries user information in a redacted form
// found in stored_urls (which may be the redacted list itself).
bool UsesRedactedUserInfo(std::string_view urls, std::string_view stored_urls);

// True when a URL of the list carries user information.
bool HasURLUserInfo(std::string_view urls);

}  // namespace zorv::connection
