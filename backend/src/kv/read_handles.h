// Bucket handles kept for reading keys, one per connection and bucket. A
// kept handle says the bucket opened as a well-formed bucket on that client
// connection, so that a read can go straight to its stream
// (Bucket::GetByRequest) instead of opening the bucket first, a round trip
// to the server for the stream's information. A handle is only used on the
// client connection it was opened on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "kv/client.h"
#include "natsutil/jetstream_context.h"

namespace zorv::kv {

class ReadHandles {
 public:
  // Holds at most `capacity` handles; the least recently used goes first.
  explicit ReadHandles(size_t capacity = 64) : capacity_(capacity) {}

  // The kept handle of the bucket when it was opened on the connection of
  // `js` (with its JetStream domain).
  std::optional<Bucket> Find(const std::string& connection_id, const std::string& bucket,
                             const natsutil::JetStreamContext& js);
  void Keep(const std::string& connection_id, const Bucket& handle);
  void Forget(const std::string& connection_id, const std::string& bucket);

 private:
  using Key = std::pair<std::string, std::string>;  // connection ID, bucket
  struct Kept {
    Bucket handle;
    uint64_t used;
  };

  const size_t capacity_;
  base::Mutex mu_;
  std::map<Key, Kept> kept_ GUARDED_BY(mu_);
  uint64_t uses_ GUARDED_BY(mu_) = 0;
};

}  // namespace zorv::kv
