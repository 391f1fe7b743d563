// Where a put or a delete writes down the chunk sets it may leave in its
// store, so that neither one that ends while the server is out of reach (or
// refuses the chunks' removal) nor a process killed midway leaves chunks that
// no object record names.
#pragma once

#include <string>

#include "base/error.h"

namespace zorv::objectstore {

// The chunk sets one put or delete may leave: a put's own until its object
// record is stored, and after that those of the object its record replaces
// (a delete's record, the deletion, replaces the object it deletes).
struct ChunkSets {
  std::string id;  // tells it apart: a put's own chunk set ID, a fresh one for a delete
  std::string bucket;
  std::string object_name;
  std::string nuid;           // a put's own chunk set; empty for a delete, which writes none
  std::string replaced_nuid;  // empty when the record replaces no object
};

// What removing unused chunk sets did: the store was gone, and every chunk
// with it; or which sets went. A set that stayed is one the object's record
// names (or may name, when the record cannot be read).
struct UnusedChunkRemoval {
  bool store_gone = false;
  bool own_removed = false;
  bool replaced_removed = false;
};

class ChunkJournal {
 public:
  virtual ~ChunkJournal() = default;
  // Before a put's first chunk goes out or a delete's record goes in, and
  // again, with the set replaced now, before a record goes in place of
  // another object's than the one first written down (one a racing put
  // stored). When it fails, the put or delete stops there.
  virtual base::Status Begin(const ChunkSets& sets) = 0;
  // Nothing is left: each set the object's record does not name is gone,
  // as `removal` tells. `finished` is false for a put or delete that failed
  // or was stopped (by its activity's abort or the backend's stop).
  virtual void Settled(const ChunkSets& sets, const UnusedChunkRemoval& removal, bool finished) = 0;
  // The sets are to be removed later: they could not be checked or removed
  // (the server out of reach or refusing, as a rule), or the record's
  // acknowledgement never came, so that it may yet be stored and name them.
  virtual void LeftBehind(const ChunkSets& sets) = 0;
};

}  // namespace zorv::objectstore
