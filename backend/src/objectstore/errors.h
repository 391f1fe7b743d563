// Kinds of the errors callers of the object-store client tell apart.
#pragma once

namespace zorv::objectstore {

inline constexpr char kStoreNotFoundKind[] = "object_store_not_found";
inline constexpr char kObjectNotFoundKind[] = "object_not_found";
inline constexpr char kDigestMismatchKind[] = "digest_mismatch";
// The transfer's context ended before it was complete.
inline constexpr char kCanceledKind[] = "canceled";

}  // namespace zorv::objectstore
