// Where a put writes down the chunk sets it may leave in its store, so that
// neither a put that ends while the server is out of reach nor a process
// killed mid-put leaves chunks that no object record names.
#pragma once

#include <string>

#include "base/error.h"

namespace zorv::objectstore {

// The chunk sets one put may leave: its own until its object record is
// stored, and after that those of the object it replaces.
struct PutChunkSets {
  std::string bucket;
  std::string object_name;
  std::string nuid;
  std::string replaced_nuid;  // empty when the put replaces no object
};

// What removing a put's unused chunk sets did: the store was gone, and every
// chunk with it; or which sets went. A set that stayed is one the object's
// record names (or may name, when the record cannot be read).
struct UnusedChunkRemoval {
  bool store_gone = false;
  bool own_removed = false;
  bool replaced_removed = false;
};

class ChunkJournal {
 public:
  virtual ~ChunkJournal() = default;
  // Before the first chunk goes out, and again, with the set it replaces
  // now, before a record goes in place of another object's than the one
  // first written down (one a racing put stored). When it fails, the put
  // stops there.
  virtual base::Status Begin(const PutChunkSets& sets) = 0;
  // Nothing is left: each set the object's record does not name is gone,
  // as `removal` tells. `finished` is false for a put that failed or was
  // stopped (by its activity's abort or the backend's stop).
  virtual void Settled(const PutChunkSets& sets, const UnusedChunkRemoval& removal, bool finished) = 0;
  // The sets could not be checked or removed (the server out of reach, as
  // a rule): they are to be removed later.
  virtual void LeftBehind(const PutChunkSets& sets) = 0;
};

}  // namespace zorv::objectstore
