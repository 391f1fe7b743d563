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

}  // namespace zorv::kv
