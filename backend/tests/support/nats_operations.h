// Reading a byte stream of the NATS client protocol operation by operation,
// for test relays that act on what passes through them.
#pragma once

#include <string>
#include <vector>

namespace zorv::testsupport {

// The length of the complete operation at the front of buffer (with its
// payload), 0 while it is incomplete. words: the words of its first line.
size_t OperationLength(const std::string& buffer, std::vector<std::string>& words);

}  // namespace zorv::testsupport
