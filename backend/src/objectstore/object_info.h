// Objects and their metadata records. A record is the JSON document every
// object-store client keeps as the last message on the object's metadata
// subject; its keys and omissions are the shared protocol's, so that stores
// written by one client read back in another.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::objectstore {

inline constexpr uint32_t kDefaultChunkSize = 128 * 1024;

struct ObjectLink {
  std::string bucket;
  std::string name;  // empty: the link points at a whole store
};

struct ObjectMetaOptions {
  std::optional<ObjectLink> link;
  uint32_t max_chunk_size = 0;  // 0: the default chunk size
};

using ObjectHeaders = std::map<std::string, std::vector<std::string>>;

// What the writer of an object chooses.
struct ObjectMeta {
  std::string name;
  std::string description;
  ObjectHeaders headers;
  std::map<std::string, std::string> metadata;
  std::optional<ObjectMetaOptions> options;
};

// What a store knows about an object.
struct ObjectInfo : ObjectMeta {
  std::string bucket;
  std::string nuid;
  uint64_t size = 0;
  // When the record was stored (the server's time of the record message).
  std::chrono::system_clock::time_point mtime;
  uint32_t chunks = 0;
  std::string digest;  // "SHA-256=<base64url>"; empty for deleted objects
  bool deleted = false;
};

// The record's JSON text: name, description, headers, metadata, options,
// bucket, nuid, size, mtime, chunks, digest, deleted, with empty optional
// fields left out.
std::string EncodeMetaRecord(const ObjectInfo& info);

// Reads a record as any client writes it. mtime is taken from the record;
// readers replace it with the message time.
base::Result<ObjectInfo> DecodeMetaRecord(std::string_view text);


}  // namespace zorv::objectstore
