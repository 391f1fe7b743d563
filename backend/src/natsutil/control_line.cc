#include "natsutil/control_line.h"

#include <algorithm>

#include "base/ascii.h"

namespace zorv::natsutil {
namespace {

// The unique part of a reply inbox nats.c makes for a request: a NUID of 22
// characters, a dot and a token no longer than another NUID.
constexpr size_t kRequestInboxSuffix = 1 + 22 + 1 + 22;
// How much of a refused subject an error quotes.
constexpr size_t kQuotedSubjectBytes = 48;

size_t Digits(size_t n) {
  size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

size_t LineArguments(const PublishLine& line) {
  size_t bytes = line.subject.size();
  if (line.reply_bytes > 0) bytes += 1 + line.reply_bytes;
  if (line.headers) bytes += 1 + Digits(line.header_bytes);
  return bytes + 1 + Digits(line.total_bytes);
}

base::Error LineTooLong(std::string_view subject, size_t bytes) {
  std::string start(subject.substr(0, kQuotedSubjectBytes));
  if (subject.size() > start.size()) start += "...";
  return base::Error("subject too long to send: the protocol line for " + base::Quote(start) + " would take " +
                         std::to_string(bytes) + " bytes, and the server takes at most " +
                         std::to_string(kMaxControlLine),
                     base::ErrorKind::kInvalidArgument);
}

struct KindRule {
  std::string_view field;
  size_t copies;  // how often the longest subject holds the name
  bool base64;    // carried base64url-encoded, with padding
};

KindRule RuleOf(NameKind kind) {
  switch (kind) {
    case NameKind::kStream:
      return {"stream name", 1, false};
    case NameKind::kConsumer:
      return {"consumer name", 1, false};
    case NameKind::kBucket:
      return {"bucket name", 2, false};
    case NameKind::kKey:
      return {"key", 1, false};
    case NameKind::kObjectStore:
      return {"object store name", 2, false};
    case NameKind::kObject:
      return {"object name", 1, true};
    case NameKind::kService:
      return {"service name", 1, false};
    case NameKind::kServiceId:
      return {"service ID", 1, false};
    case NameKind::kServerId:
      return {"server ID", 1, false};
  }
  return {"name", 1, false};
}

// The bytes a name takes in the longest subject it goes into.
size_t SubjectBytes(const SubjectName& name) {
  const KindRule rule = RuleOf(name.kind);
  const size_t size = rule.base64 ? (name.value.size() + 2) / 3 * 4 : name.value.size();
  return size * rule.copies;
}

// The longest value of the kind that takes at most `room` bytes.
size_t LongestFitting(NameKind kind, size_t room) {
  const KindRule rule = RuleOf(kind);
  const size_t per_copy = room / rule.copies;
  return rule.base64 ? per_copy / 4 * 3 : per_copy;
}

}  // namespace

base::Status CheckPublishLine(const PublishLine& line) {
  const size_t bytes = LineArguments(line);
  if (bytes <= kMaxControlLine) return base::Ok();
  return LineTooLong(line.subject, bytes);
}

base::Status CheckRequestLine(std::string_view subject, std::string_view inbox_prefix, bool headers,
                              size_t header_bytes, size_t total_bytes) {
  return CheckPublishLine({subject, inbox_prefix.size() + kRequestInboxSuffix, headers, header_bytes, total_bytes});
}

std::string_view NameKindField(NameKind kind) { return RuleOf(kind).field; }

base::Status CheckNamesFit(std::initializer_list<SubjectName> names) {
  return CheckNamesFit(std::span<const SubjectName>(names.begin(), names.size()));
}

base::Status CheckNamesFit(std::span<const SubjectName> names) {
  if (names.empty()) return base::Ok();
  size_t taken = 0;
  for (const SubjectName& name : names) taken += SubjectBytes(name);
  if (taken <= kNameRoom) return base::Ok();
  const SubjectName& last = names.back();
  const size_t by_others = taken - SubjectBytes(last);
  const size_t left = by_others >= kNameRoom ? 0 : LongestFitting(last.kind, kNameRoom - by_others);
  const std::string field(NameKindField(last.kind));
  return base::Error(field + " is too long (" + std::to_string(last.value.size()) +
                         " bytes): the subjects it goes into must fit the server's " +
                         std::to_string(kMaxControlLine) + "-byte protocol line, which leaves at most " +
                         std::to_string(left) + " bytes for it",
                     base::ErrorKind::kInvalidArgument);
}

base::Status CheckNameFits(NameKind kind, std::string_view value) { return CheckNamesFit({{kind, value}}); }

}  // namespace zorv::natsutil
