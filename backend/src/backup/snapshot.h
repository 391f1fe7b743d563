// A stream's snapshot as the server streams it: a request on
// STREAM.SNAPSHOT.<name> names a deliver subject; the server answers with
// the stream's configuration and state, then sends the snapshot archive
// (S2-compressed) in chunks, each acknowledged on its reply subject, and
// ends with an empty message whose status, when it has one, tells whether
// the snapshot succeeded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "connection/jsm.h"

namespace zorv::backup {

struct SnapshotOptions {
  bool include_consumers = true;
  uint32_t chunk_size = 128 * 1024;
  // The longest wait for the next chunk before the snapshot fails.
  std::chrono::milliseconds stall_timeout{10000};
};

struct SnapshotProgress {
  uint64_t bytes_expected = 0;  // the stream's bytes, as its state counts them
  uint64_t bytes_received = 0;
  uint64_t chunks_received = 0;
};

// Takes each chunk as received; an error ends the snapshot.
using ChunkSink = std::function<base::Status(std::string_view chunk)>;
using ProgressFn = std::function<void(const SnapshotProgress&)>;

// The configuration and state the server answered with.
struct SnapshotHeader {
  nlohmann::json config;
  nlohmann::json state;
};

// Runs one snapshot to its end. When ctx ends first, stops listening (the
// server notices and stops) and fails with kind kCancelled.
base::Result<SnapshotHeader> ReceiveSnapshot(const base::ContextPtr& ctx, const connection::JetStreamManager& jsm,
                                             const std::string& stream, const SnapshotOptions& options,
                                             const ChunkSink& sink, const ProgressFn& progress);

}  // namespace zorv::backup
