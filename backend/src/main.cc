#include "server/server.h"

int main(int argc, char** argv) {
  zorv::server::Server::PrepareSignals();
  std::unique_ptr<zorv::server::Server> server = zorv::server::Server::New(argc, argv);
  server->Start();
  return 0;
}
