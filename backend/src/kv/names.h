// The names a key-value bucket lives under and the checks that run before
// any of them becomes part of a subject: bucket B is the stream "KV_B" with
// the subjects "$KV.B.>", key K of B is the subject "$KV.B.K".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::kv {

inline constexpr char kStreamPrefix[] = "KV_";

// "KV_<bucket>"
std::string StreamName(std::string_view bucket);
// The name without one leading "KV_" (other names unchanged).
std::string BucketOfStream(std::string_view stream);
bool IsBucketStream(std::string_view stream);
// "$KV.<bucket>.>" and "$KV.<bucket>.<key>".
std::string BucketSubjects(std::string_view bucket);
std::string KeySubject(std::string_view bucket, std::string_view key);

// One or more of a-z, A-Z, 0-9, "_" and "-"; otherwise "nats: invalid
// bucket name" (kInvalidArgument). A name too long for the subjects it goes
// into fails with natsutil::CheckNamesFit's error.
base::Status ValidateBucketName(std::string_view bucket);
// Non-empty, neither beginning nor ending with ".", and only a-z, A-Z, 0-9,
// "-", "/", "_", "=" and "."; otherwise "nats: invalid key" (kInvalidArgument).
base::Status ValidateKey(std::string_view key);
// A key filter of a watch: dot-separated tokens, each a key token, "*", or
// ">" as the last one; otherwise "nats: invalid key filter".
base::Status ValidateKeyFilter(std::string_view filter);
// A key or key filter short enough for the subjects of its bucket
// (natsutil::CheckNamesFit).
base::Status CheckKeyFits(std::string_view bucket, std::string_view key);

}  // namespace zorv::kv
