/*
 * Builds and classifies errors by two marks, the error kind and the JetStream code. Both not-found
 * errors share a kind, so the code alone separates them: without it, a missing store would pass
 * IsObjectNotFound.
 */
#include "objectstore/errors.h"

#include "base/ascii.h"
#include "connection/jsm.h"

namespace zorv::objectstore {

base::Error StoreNotFoundError(const std::string& bucket) {
  return base::Error("object store " + base::Quote(bucket) + " not found", base::ErrorKind::kNotFound,
                     connection::kJsErrStreamNotFound);
}

base::Error ObjectNotFoundError(const std::string& name) {
  return base::Error("object " + base::Quote(name) + " not found", base::ErrorKind::kNotFound);
}

base::Error StoreError(const base::Error& error, const std::string& bucket) {
  // Replaces the server's text with one that names the bucket, keeping the code IsStoreNotFound
  // looks for.
  if (connection::JetStreamErrorCode(error) == connection::kJsErrStreamNotFound) return StoreNotFoundError(bucket);
  return error;
}

bool IsStoreNotFound(const base::Error& error) {
  return error.Is(base::ErrorKind::kNotFound) &&
         connection::JetStreamErrorCode(error) == connection::kJsErrStreamNotFound;
}

bool IsObjectNotFound(const base::Error& error) {
  return error.Is(base::ErrorKind::kNotFound) && !IsStoreNotFound(error);
}

bool IsRecordReplacedSince(const base::Error& error) {
  return connection::JetStreamErrorCode(error) == connection::kJsErrWrongLastSequence;
}

bool RecordMayBeStored(const base::Error& error) {
  // Neither kind proves that the server refused the record, so a caller must not take it as
  // unstored.
  return error.Is(base::ErrorKind::kTimeout) || error.Is(base::ErrorKind::kConnectionLost);
}

}  // namespace zorv::objectstore
