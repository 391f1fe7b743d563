// The names an object store lives under: its stream, the subjects of its
// chunks and of its metadata records, and the unique ids of objects.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::objectstore {

inline constexpr char kStreamPrefix[] = "OBJ_";

// "OBJ_<bucket>"
std::string StreamName(const std::string& bucket);
// The bucket of a store's stream name: the name without one leading
// "OBJ_"; nothing for other streams.
std::optional<std::string> BucketOfStream(const std::string& stream);

// "$O.<bucket>.C.<nuid>", "$O.<bucket>.C.>"
std::string ChunkSubject(const std::string& bucket, const std::string& nuid);
std::string AllChunksSubject(const std::string& bucket);
// "$O.<bucket>.M.<base64url(name)>" with padding, as every client writes it.
std::string MetaSubject(const std::string& bucket, const std::string& object_name);
std::string AllMetaSubject(const std::string& bucket);

// Bucket names are one subject token of letters, digits, "_" and "-", short
// enough for the subjects they go into (natsutil::CheckNamesFit).
base::Status ValidateBucketName(const std::string& bucket);
// Object names are any non-empty text short enough for the subjects of
// their store.
base::Status ValidateObjectName(const std::string& bucket, const std::string& name);

// A new 22-character id of letters and digits from env's random bytes.
base::Result<std::string> NewNuid(platform::Env& env);

}  // namespace zorv::objectstore
