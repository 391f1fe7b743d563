// One entry of a bucket as the NATS client reports it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::kv {

enum class Operation { kUnknown, kPut, kDelete, kPurge };

// "KeyValuePutOp", "KeyValueDeleteOp", "KeyValuePurgeOp", else
// "Unknown Operation".
std::string_view OperationName(Operation op);

// The operation of an entry from its KV-Operation header ("DEL", "PURGE";
// null when the entry has none): a put unless the header names a marker.
Operation OperationOfHeader(const char* value);

struct Entry {
  std::string bucket;
  std::string key;
  std::string value;
  uint64_t revision = 0;
  std::chrono::system_clock::time_point created;
  // Entries still pending behind this one when it was delivered.
  uint64_t delta = 0;
  Operation operation = Operation::kPut;
};

}  // namespace zorv::kv
