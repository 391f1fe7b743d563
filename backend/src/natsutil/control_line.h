// What fits on one protocol line of the NATS server.
//
// nats-server reads the arguments of each operation ("PUB <subject> <reply>
// <size>", "HPUB <subject> <reply> <header size> <total size>") up to its
// max_control_line, 4,096 bytes unless its configuration says otherwise, and
// closes the connection of a client whose line is longer ("maximum control
// line exceeded"). nats.c does not reconnect after that. The server's INFO
// does not announce the limit, so its default is assumed.
//
// Two rules keep every line short enough:
// - the send path checks the line it is about to send (CheckPublishLine,
//   CheckRequestLine) and fails with an error instead;
// - names that become subject tokens are limited (CheckNamesFit) so that
//   the longest subject made of them fits, and are refused at the API edge
//   with a text that names the field and the limit.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::natsutil {

inline constexpr size_t kMaxControlLine = 4096;
// Kept beside a subject on a line: " <reply subject> <header size> <total
// size>" with the reply subject of an inbox ("_INBOX.<22 characters>.<n>").
inline constexpr size_t kRoomBesideSubject = 96;
// The longest subject a line can carry.
inline constexpr size_t kMaxSubjectBytes = kMaxControlLine - kRoomBesideSubject;
// Kept for the fixed part of the longest subject names go into, e.g.
// "$JS.API.CONSUMER.CREATE.KV_" <bucket> "." <consumer> ".$KV." <bucket> ".".
inline constexpr size_t kSubjectFixedPartRoom = 128;
// What the names of one subject may take together.
inline constexpr size_t kNameRoom = kMaxSubjectBytes - kSubjectFixedPartRoom;
// A size not known before nats.c writes the line (a header block): the
// largest it writes, its lengths being ints.
inline constexpr size_t kUnknownSize = 2147483647;

// "PUB <subject> [<reply>] <total>" or, with headers,
// "HPUB <subject> [<reply>] <header bytes> <total>".
// Sizes may be upper bounds: only their decimal digits count.
struct PublishLine {
  std::string_view subject;
  size_t reply_bytes = 0;  // 0: no reply subject
  bool headers = false;
  size_t header_bytes = 0;
  size_t total_bytes = 0;  // headers and payload
};

// Ok when the line's arguments fit the server's limit; otherwise an error
// of kind kInvalidArgument that quotes the start of the subject.
base::Status CheckPublishLine(const PublishLine& line);
// The same for a request whose reply inbox nats.c makes from inbox_prefix
// ("<prefix>.<22 characters>.<token>"): the longest such reply is assumed.
base::Status CheckRequestLine(std::string_view subject, std::string_view inbox_prefix, bool headers = false,
                              size_t header_bytes = 0, size_t total_bytes = 0);

// The names that become subject tokens.
enum class NameKind {
  kStream,
  kConsumer,     // within its stream's subjects
  kBucket,       // a key-value bucket; twice in a key's direct-get subject
  kKey,          // within its bucket's subjects
  kObjectStore,  // twice in an object's direct-get subject
  kObject,       // base64url-encoded within its store's subjects
  kService,      // a micro service's name
  kServiceId,    // an instance of a service
  kServerId,
};

// "stream name", "key", ...
std::string_view NameKindField(NameKind kind);

struct SubjectName {
  NameKind kind;
  std::string_view value;
};

// The last name checked together with the names before it, which go into
// the same subjects (a consumer's stream, a key's bucket): together, each
// counted as often as a subject holds it and in its encoded size, they may
// take at most kNameRoom bytes. A failure is a validation error (kind
// kInvalidArgument) that names the last name's field and the room left for
// it, e.g. "stream name is too long (10000 bytes): the subjects it goes
// into must fit the server's 4096-byte protocol line, which leaves at most
// 3872 bytes for it".
base::Status CheckNamesFit(std::span<const SubjectName> names);
base::Status CheckNamesFit(std::initializer_list<SubjectName> names);
base::Status CheckNameFits(NameKind kind, std::string_view value);

}  // namespace zorv::natsutil
