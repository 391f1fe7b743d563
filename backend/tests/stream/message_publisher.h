// Filling test streams quickly: many messages published without waiting
// for each acknowledgement, and single messages with headers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/error.h"
#include "natsutil/connection.h"

namespace zorv::stream {

// Publishes count messages (i = 1..count) through JetStream and returns
// once the server has acknowledged every one.
base::Status PublishMany(const natsutil::ConnectionPtr& conn, uint64_t count,
                         const std::function<std::string(uint64_t i)>& subject_of,
                         const std::function<std::string(uint64_t i)>& data_of);

// One message, acknowledged, with optional headers.
base::Status PublishOne(const natsutil::ConnectionPtr& conn, const std::string& subject, const std::string& data,
                        const std::map<std::string, std::string>& header = {});

}  // namespace zorv::stream
