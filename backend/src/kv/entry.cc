/*
 * Maps the marker header of a NATS message to an Operation, and an Operation to its name in JSON.
 */
#include "kv/entry.h"

namespace zorv::kv {

std::string_view OperationName(Operation op) {
  switch (op) {
    case Operation::kPut:
      return "KeyValuePutOp";
    case Operation::kDelete:
      return "KeyValueDeleteOp";
    case Operation::kPurge:
      return "KeyValuePurgeOp";
    default:
      return "Unknown Operation";
  }
}

Operation OperationOfHeader(const char* value) {
  if (value == nullptr) return Operation::kPut;
  const std::string_view text = value;
  if (text == "DEL") return Operation::kDelete;
  if (text == "PURGE") return Operation::kPurge;
  // The comparison is exact, so "del" in lower case also counts as a put.
  return Operation::kPut;
}

}  // namespace zorv::kv
