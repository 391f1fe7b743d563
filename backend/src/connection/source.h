// What the connection manager reads of the stored connections and of NATS
// CLI contexts. The record side of the package implements it; the manager
// holds it and never touches the storage itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/contexts.h"

namespace zorv::connection {

class ConnectionSource {
 public:
  virtual ~ConnectionSource() = default;

  // The stored record, secrets in plain text, each side judged: `valid`,
  // `non_valid_reason`, and for a context side that loads its
  // `loaded_context`. Fails with "connection %q not found" for an unknown
  // ID and with the decryption error when the secrets cannot be read.
  virtual base::Result<Connection> GetConnection(std::string_view id) = 0;

  // The stored record in the list form (its secrets stay sealed, and a key
  // that does not open them is no error): no validity, no contexts loaded.
  virtual base::Result<Connection> GetConnectionWithoutStatus(std::string_view id) = 0;

  // Loads a context file again right before a connect, `nsc` lookups
  // resolved; errors carry the reader's text.
  virtual base::Result<std::shared_ptr<const NatsContext>> LoadContextFile(
      const std::string& path) = 0;
};

}  // namespace zorv::connection
