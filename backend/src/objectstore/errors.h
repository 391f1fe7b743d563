// The errors callers of the object-store client tell apart, and the
// JetStream answers they come from. A missing store and a missing object are
// both kNotFound; the store's error keeps the JetStream code of its answer so
// the two stay apart. Damaged records and digest mismatches are kDataLoss,
// transfers whose context ended kCancelled.
#pragma once

#include <string>

#include "base/error.h"

namespace zorv::objectstore {

base::Error StoreNotFoundError(const std::string& bucket);
base::Error ObjectNotFoundError(const std::string& name);
// The store's not-found error for a stream-not-found answer; any other
// error as it is.
base::Error StoreError(const base::Error& error, const std::string& bucket);

bool IsStoreNotFound(const base::Error& error);
// Not found, and not because the whole store is missing.
bool IsObjectNotFound(const base::Error& error);
// A record refused because another record of the object was stored after
// the one it was to replace.
bool IsRecordReplacedSince(const base::Error& error);
// A record that went out and whose acknowledgement never came (the time ran
// out or the connection was lost): the server may have stored it, and may
// yet store it.
bool RecordMayBeStored(const base::Error& error);

}  // namespace zorv::objectstore
