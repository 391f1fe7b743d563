// The far end of a get: hashes the chunks handed to it on one thread and
// writes them on another, so that receiving, hashing and writing overlap.
// Chunks travel in batches; bounded queues keep at most 2 * `capacity`
// batches in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "activity/activity_io.h"
#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "objectstore/digest.h"
#include "objectstore/nats_messages.h"
#include "platform/env.h"

namespace zorv::objectstore {

class ChunkSink {
 public:
  using Batch = std::vector<MsgPtr>;
  struct Written {
    uint64_t bytes = 0;
    std::string raw_digest;
  };

  // Starts the two threads through env; fails when one cannot start.
  // write and on_progress run on the writing thread. The sink stops with
  // kCancelled once context has ended, looking at it before each write.
  static base::Result<std::unique_ptr<ChunkSink>> Start(platform::Env& env, const activity::WriteFn& write,
                                                        std::function<void(uint64_t bytes_done)> on_progress,
                                                        base::ContextPtr context, size_t capacity);
  // Drops the chunks still queued and joins the threads.
  ~ChunkSink();
  ChunkSink(const ChunkSink&) = delete;
  ChunkSink& operator=(const ChunkSink&) = delete;

  // Waits while the queue is full. False once the sink has stopped: Finish
  // tells why.
  bool Add(Batch chunks);
  // Waits until every chunk added is written; the bytes and their digest,
  // or the first failure.
  base::Result<Written> Finish();

 private:
  ChunkSink(const activity::WriteFn& write, std::function<void(uint64_t bytes_done)> on_progress,
            base::ContextPtr context, size_t capacity);
  base::Status StartThreads(platform::Env& env);
  void Hash();
  void Write();
  base::Status WriteBatch(const Batch& chunks);
  base::Status WriteChunk(std::string_view data);
  void Join();

  const activity::WriteFn& write_;
  const std::function<void(uint64_t)> on_progress_;
  const base::ContextPtr context_;
  base::Channel<Batch> to_hash_;
  base::Channel<Batch> to_write_;
  // Owned by the hashing thread until it is joined.
  Sha256 sha_;
  // Owned by the writing thread until it is joined.
  uint64_t written_ = 0;
  base::Status status_;
  // Started once everything above is ready.
  std::thread hashing_;
  std::thread writing_;
};

}  // namespace zorv::objectstore
