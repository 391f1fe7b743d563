/*
 * Makes the process-wide OpenSSL and signal preparations before the server is built and started.
 */
#include "natsutil/openssl_exit.h"
#include "server/server.h"

int main(int argc, char** argv) {
  zorv::natsutil::KeepOpenSslUntilExit();
  zorv::server::Server::PrepareSignals();
  std::unique_ptr<zorv::server::Server> server = zorv::server::Server::New(argc, argv);
  server->Start();
  return 0;
}
