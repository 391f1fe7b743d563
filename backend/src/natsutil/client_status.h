// Client connection statuses as the API numbers them (nats.c numbers them
// differently; MapNatsStatus in natsutil/connection.h translates).
#pragma once

namespace zorv::natsutil {

enum ClientStatus : int {
  kClientDisconnected = 0,
  kClientConnected = 1,
  kClientClosed = 2,
  kClientReconnecting = 3,
  kClientConnecting = 4,
  kClientDrainingSubs = 5,
  kClientDrainingPubs = 6,
};

}  // namespace zorv::natsutil
