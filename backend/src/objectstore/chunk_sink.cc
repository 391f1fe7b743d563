/*
 * Runs a two-stage pipeline: Add queues batches for Hash, which updates the digest and passes the
 * same batches on to Write, which hands their bytes to the caller's function. A normal end travels
 * forwards: Finish closes the first queue, and Hash closes the second once the first is drained. A
 * failure travels backwards: Write keeps its status and discards both queues, which makes Add
 * return false. Digest, byte count and status have no lock, so Finish reads them only after
 * joining both threads.
 */
#include "objectstore/chunk_sink.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zorv::objectstore {
namespace {

// Loops because a write may take only part of the data: of 10 bytes, a result of 4 leaves 6 for
// the next call. Taking nothing counts as a failure, since repeating it might never end.
base::Status WriteAll(const activity::WriteFn& write, std::string_view data) {
  while (!data.empty()) {
    activity::IoResult result = write(data);
    if (!result.status.ok()) return base::Error::Wrap("cannot write the object's data", result.status.error());
    if (result.n == 0) return base::Error("cannot write the object's data: nothing written");
    // The min keeps a reported count larger than the data from cutting past its end, which is
    // undefined for a string_view.
    data.remove_prefix(std::min(result.n, data.size()));
  }
  return base::Ok();
}

}  // namespace

ChunkSink::ChunkSink(const activity::WriteFn& write, std::function<void(uint64_t bytes_done)> on_progress,
                     base::ContextPtr context, size_t capacity)
    : write_(write),
      on_progress_(std::move(on_progress)),
      context_(std::move(context)),
      to_hash_(capacity),
      to_write_(capacity) {}

base::Result<std::unique_ptr<ChunkSink>> ChunkSink::Start(platform::Env& env, const activity::WriteFn& write,
                                                          std::function<void(uint64_t bytes_done)> on_progress,
                                                          base::ContextPtr context, size_t capacity) {
  // On the heap before a thread starts: both threads hold this object's address, so it must not
  // move.
  std::unique_ptr<ChunkSink> sink(new ChunkSink(write, std::move(on_progress), std::move(context), capacity));
  if (base::Status started = sink->StartThreads(env); !started.ok()) return started.error();
  return sink;
}

base::Status ChunkSink::StartThreads(platform::Env& env) {
  auto hashing = env.StartThread([this] { Hash(); });
  if (!hashing.ok()) return hashing.error();
  hashing_ = std::move(hashing).value();
  auto writing = env.StartThread([this] { Write(); });
  if (!writing.ok()) return writing.error();  // the destructor ends the hashing
  writing_ = std::move(writing).value();
  return base::Ok();
}

ChunkSink::~ChunkSink() {
  // Both queues close before the join, since either thread may be blocked on one of them.
  to_hash_.CloseAndDiscard();
  to_write_.CloseAndDiscard();
  Join();
}

bool ChunkSink::Add(Batch chunks) { return to_hash_.Send(std::move(chunks)); }

base::Result<ChunkSink::Written> ChunkSink::Finish() {
  to_hash_.Close();
  Join();
  if (!status_.ok()) return status_.error();
  return Written{written_, sha_.Finish()};
}

// The joinable tests cover a thread that never started, and the destructor's second join after
// Finish.
void ChunkSink::Join() {
  if (hashing_.joinable()) hashing_.join();
  if (writing_.joinable()) writing_.join();
}

void ChunkSink::Hash() {
  while (std::optional<Batch> chunks = to_hash_.Receive()) {
    // Hashed before the send, which moves the batch away.
    for (const MsgPtr& chunk : *chunks) sha_.Update(MsgData(chunk.get()));
    if (!to_write_.Send(std::move(*chunks))) {
      // The writer has stopped: wake a receiver waiting to add.
      to_hash_.CloseAndDiscard();
      return;
    }
  }
  to_write_.Close();  // the writer ends once it has written what is queued
}

void ChunkSink::Write() {
  while (std::optional<Batch> chunks = to_write_.Receive()) {
    if (base::Status status = WriteBatch(*chunks); !status.ok()) {
      status_ = std::move(status);
      to_write_.CloseAndDiscard();
      to_hash_.CloseAndDiscard();
      return;
    }
  }
}

base::Status ChunkSink::WriteBatch(const Batch& chunks) {
  for (const MsgPtr& chunk : chunks) {
    if (base::Status status = WriteChunk(MsgData(chunk.get())); !status.ok()) return status;
  }
  return base::Ok();
}

base::Status ChunkSink::WriteChunk(std::string_view data) {
  if (context_ && context_->Done()) return CanceledError("writing the object's data", context_);
  if (base::Status status = WriteAll(write_, data); !status.ok()) return status;
  // Counted only once the whole chunk is written, so progress leaves out a chunk that failed
  // partway.
  written_ += data.size();
  if (on_progress_) on_progress_(written_);
  return base::Ok();
}

}  // namespace zorv::objectstore
