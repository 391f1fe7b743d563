// Which streams the lists leave out unless asked.
#pragma once

#include <string_view>

namespace zorv::stream {

// Streams behind key-value buckets, object stores and MQTT state.
bool IsInternalStream(std::string_view name);

}  // namespace zorv::stream
