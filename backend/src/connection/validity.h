// Whether a connection record is usable: the rules checked when a record is
// created or updated, and the judgement of each side when records are read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/contexts.h"

namespace zorv::connection {

// The first text of the record over its length limit (the name's or any
// other), as a validation error.
base::Status CheckTextLengths(const Connection& connection);

// An authentication type of a URL side that is none of the known ones, as a
// validation error: such a side would connect without credentials.
base::Status CheckAuthenticationTypes(const Connection& connection);

// The first broken rule of the record (text lengths first), as a validation
// error.
base::Status ValidateConnection(const Connection& connection, const ContextReader& contexts);

// The first broken rule of one side; side_word is "work" or "sys".
base::Status ValidateConnectionDetails(const ConnectionDetails& side, std::string_view side_word,
                                       const ContextReader& contexts);

// The contexts of the live sides of a connection; null for a side that is
// not live or was connected by URL.
struct LiveContexts {
  std::shared_ptr<const NatsContext> work;
  std::shared_ptr<const NatsContext> sys;
};

// What reading a record with its validity adds to a side.
struct SideJudgement {
  bool valid = false;
  std::string non_valid_reason;
  std::shared_ptr<const NatsContext> loaded_context;

  // A loaded context by value: a file read again into the same context
  // judges the same.
  bool operator==(const SideJudgement& other) const;
};

struct ConnectionJudgement {
  bool valid = false;
  SideJudgement work;
  std::optional<SideJudgement> sys;  // when the record has a sys side
  // The judgement follows from the record's fields alone: no side is a
  // context or names a credentials file, whose files can change on disk or
  // whose context a live connection holds. Judging the record again gives
  // the same.
  bool fixed = false;

  bool operator==(const ConnectionJudgement&) const = default;
};

// A context side is judged by whether its context loads (a live side's
// context counts as loaded); a URL side by the rules. A record whose secrets
// could not be decrypted is not valid.
ConnectionJudgement Judge(const Connection& connection, const ContextReader& contexts,
                          const LiveContexts& live);

// Fills `valid`, `non_valid_reason` and `loaded_context` of both sides and
// `valid` of the record from the judgement.
void ApplyJudgement(const ConnectionJudgement& judgement, Connection& connection);

// Judges the record and fills in the judgement.
void JudgeConnection(Connection& connection, const ContextReader& contexts,
                     const LiveContexts& live);

// The loaded context of a context side: by name when the name is not blank,
// else from the file.
base::Result<std::shared_ptr<const NatsContext>> ContextForDetails(const ConnectionDetails& side,
                                                                   const ContextReader& contexts);

}  // namespace zorv::connection
