// The answer of GET /api/connections as text. Each record's part is kept
// and used again while the record, as judged for this answer, is the same as
// the last time, so a repeated list costs little more than judging the
// records.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "connection/connection.h"

namespace zorv::connection {

class ConnectionListAnswer {
 public:
  // The JSON array of the records' ConnectionDTOs in the given order.
  base::Result<std::string> Text(const std::vector<const Connection*>& records);

 private:
  struct Part {
    Connection record;  // as judged when the text was made
    std::string text;
    uint64_t round = 0;  // the last answer that used it
  };

  std::mutex mu_;
  std::unordered_map<std::string, Part> parts_;  // by record ID
  uint64_t round_ = 0;  // counts answers
  size_t last_size_ = 0;  // of the last answer, to reserve the next
};

}  // namespace zorv::connection
