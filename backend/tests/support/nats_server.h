// Runs Debian's nats-server (one node or a 3-node cluster) on loopback ports
// it binds itself (port 0) from a temporary configuration file, for
// integration tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/temp_dir.h"

namespace zorv::testsupport {

inline constexpr const char* kNatsServerBin = "/usr/sbin/nats-server";

struct NatsUser {
  std::string user;
  std::string password;
  // Instead of user/password: an nkey user (its public key, starting with U).
  std::string nkey;
  // The user's permissions as the configuration writes them, e.g.
  // R"({publish: {deny: ["$JS.API.STREAM.PURGE.>"]}})"; "" for all.
  std::string permissions;
};

struct NatsAccount {
  std::string name;
  bool jetstream = true;
  std::vector<NatsUser> users;
};

struct NatsServerOptions {
  // Accounts and their users. DefaultAccounts() when left empty.
  std::vector<NatsAccount> accounts;
  // The system account's name and its user; "" for no system account.
  std::string system_account = "SYS";
  NatsUser system_user = {"sys", "sys-secret", ""};
  // When not empty the server takes only this token (no accounts, no
  // system account; JetStream on).
  std::string token;
  // TLS for client connections (PEM files) when cert and key are given.
  std::string tls_cert;
  std::string tls_key;
  std::string tls_ca;
  bool tls_verify = false;
  // 1 or 3.
  int nodes = 1;
  // A fourth server, a leaf node of the cluster (nodes must be 3): its
  // accounts and its system account connect to node 0's, so system
  // requests reach it. It runs without JetStream and is node 3.
  bool leaf_node = false;
  // Appended to each node's configuration as is.
  std::string extra_config;
  std::chrono::milliseconds start_timeout = std::chrono::seconds(20);
};

// A self-signed certificate for 127.0.0.1 and localhost, written into
// folder as cert.pem and key.pem (made with the openssl tool). The
// certificate is its own CA: pass cert as the client's CA file.
struct TlsFiles {
  std::string cert;
  std::string key;
};
base::Result<TlsFiles> MakeTestCertificate(const std::string& folder);

// "APP" with JetStream (user "app", password "app-secret") and "NOJS"
// without (user "nojs", password "nojs-secret").
std::vector<NatsAccount> DefaultAccounts();

class NatsServer {
 public:
  // Writes the configuration, starts every node and waits until each
  // answers on its client port and its monitoring /varz (and, for a cluster,
  // until the routes have formed and a JetStream meta leader is known).
  static base::Result<std::unique_ptr<NatsServer>> Start(NatsServerOptions options = {});
  // A 3-node cluster with the default accounts, the system account and a
  // leaf node (node 3).
  static base::Result<std::unique_ptr<NatsServer>> StartClusterWithLeaf();
  ~NatsServer();  // stops every node
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // Every server, the leaf node included.
  int nodes() const { return static_cast<int>(nodes_.size()); }
  // The cluster's nodes (without the leaf node).
  int cluster_nodes() const { return options_.nodes; }
  // The leaf node's index, or -1 without one.
  int leaf_node() const { return options_.leaf_node ? options_.nodes : -1; }
  // "nats://127.0.0.1:<client port>" of node i.
  std::string url(int node = 0) const;
  // Every cluster node's URL joined with ",".
  std::string urls() const;
  uint16_t client_port(int node = 0) const;
  uint16_t monitor_port(int node = 0) const;
  pid_t pid(int node = 0) const;
  bool Running(int node = 0);

  // SIGTERM to that process id and wait (SIGKILL after 10 s).
  void Stop(int node = 0);
  // SIGKILL, as when the machine under a node dies.
  void Kill(int node = 0);
  // SIGSTOP, as a stalled process or a partition looks, and wait until every
  // thread of the node has stopped: the signal reaches one thread first, and
  // the others could still answer meanwhile. False when it did not stop.
  bool Freeze(int node = 0);
  // SIGCONT after Freeze.
  void Thaw(int node = 0);
  // Starts the stopped node again on the same ports and data folder.
  base::Status Restart(int node = 0);
  // Writes each node's configuration anew with these accounts (a user's
  // permissions changed, say); a node takes them at its next Restart.
  void ReplaceAccounts(std::vector<NatsAccount> accounts);
  // Text the node wrote to standard error (its log).
  std::string Log(int node = 0) const;
  // GET http://127.0.0.1:<monitor port><path>, e.g. "/varz"; body text.
  base::Result<std::string> Monitor(const std::string& path, int node = 0) const;

 private:
  struct Node {
    uint16_t client_port = 0;
    uint16_t monitor_port = 0;
    uint16_t cluster_port = 0;
    uint16_t leaf_port = 0;  // where a cluster node takes leaf connections
    pid_t pid = -1;
    std::string config_path;
    std::string log_path;
    std::string ports_dir;  // where the node reports the ports it bound
  };
  NatsServer() = default;
  // The node's configuration: its known ports (-1, any, for the others) and
  // routes to every cluster node whose route port is known, itself included.
  void WriteConfig(int node);
  // The leaf node's: the cluster's accounts, each bound to node 0's.
  void WriteLeafConfig();
  int LeafRemoteCount() const;
  // The leaf-node port node i bound, from its /varz; 0 when unknown.
  uint16_t VarzLeafPort(int i) const;
  // Writes the configuration of the cluster's node (or the only server) and
  // starts it.
  base::Status StartClusterNode(int node);
  // Starts the node and waits for the ports it reports.
  base::Status StartNode(int node);
  base::Status ReadPorts(int node);
  base::Status WaitReady(int node);

  NatsServerOptions options_;
  std::unique_ptr<TempDir> dir_;
  std::vector<Node> nodes_;
};

}  // namespace zorv::testsupport
