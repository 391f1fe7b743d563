// An object store as the server holds it, read with plain JetStream
// requests (not the backend's object-store client): its chunk sets, the
// object records and what they name, and its size.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "connection/jsm.h"

namespace zorv::testsupport {

class RawObjectStore {
 public:
  RawObjectStore(const connection::JetStreamManager& jsm, std::string bucket)
      : jsm_(jsm), bucket_(std::move(bucket)) {}

  // The bytes the store's stream holds.
  uint64_t Bytes() const;
  // Chunk set ID to the number of chunks it holds.
  std::map<std::string, uint64_t> ChunkSets() const;
  // Object name to the chunk set its record names, for objects not deleted.
  std::map<std::string, std::string> LiveRecords() const;
  // Chunk sets that no object record names.
  std::set<std::string> UnnamedChunkSets() const;
  // Stores one message on the chunk set's subject, as a stray chunk.
  bool AddChunk(const std::string& chunk_set, const std::string& data) const;

 private:
  nlohmann::json StreamInfo(const nlohmann::json& request) const;

  const connection::JetStreamManager& jsm_;
  const std::string bucket_;
};

}  // namespace zorv::testsupport
