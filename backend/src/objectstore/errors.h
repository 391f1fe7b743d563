// Kinds of the errors callers of the object-store client tell apart, and
// the JetStream answers they come from.
#pragma once

#include <string>

#include "base/error.h"

namespace zorv::objectstore {

inline constexpr char kStoreNotFoundKind[] = "object_store_not_found";
inline constexpr char kObjectNotFoundKind[] = "object_not_found";
inline constexpr char kDigestMismatchKind[] = "digest_mismatch";
// An object record that is not JSON of the protocol's shape.
inline constexpr char kInvalidRecordKind[] = "invalid_object_record";
// The transfer's context ended before it was complete.
inline constexpr char kCanceledKind[] = "canceled";

// JetStream API error codes.
inline constexpr int kJsStreamNotFoundCode = 10059;
inline constexpr int kJsNoMessageFoundCode = 10037;

base::Error StoreNotFoundError(const std::string& bucket);
base::Error ObjectNotFoundError(const std::string& name);
// The store's not-found error for a stream-not-found answer; any other
// error as it is.
base::Error StoreError(const base::Error& error, const std::string& bucket);

}  // namespace zorv::objectstore
