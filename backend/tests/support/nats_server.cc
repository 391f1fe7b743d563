/*
 * Writes configuration files for nats-server processes, starts them as children and polls them
 * until they can serve tests. Start brings the cluster's nodes up one after another, because each
 * one's routes need ports that the earlier ones reported, then the leaf node, and only then waits
 * for readiness. The ports read back are kept in nodes_ and written into the configuration again,
 * which is what lets a restart keep its addresses. A pid of -1 marks a node that is not running,
 * and the methods that stop or signal a node test for it first.
 */
#include "support/nats_server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/loopback_listener.h"

namespace zorv::testsupport {
namespace {

// An nkey wins over user and password when both are set. The permissions go in unquoted because
// they are configuration text already, while names and secrets are quoted.
std::string UserEntry(const NatsUser& user) {
  const std::string permissions = user.permissions.empty() ? "" : ", permissions: " + user.permissions;
  if (!user.nkey.empty()) return "{nkey: " + base::Quote(user.nkey) + permissions + "}";
  return "{user: " + base::Quote(user.user) + ", password: " + base::Quote(user.password) + permissions + "}";
}

// A NATS server speaks first, with an INFO line, so reading without sending anything tells a
// serving port from one that merely accepts.
bool ClientPortAnswers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Bounds the read at one second, so that a server which accepts but stays silent cannot hold
    // up the caller's polling loop.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4];
    answered = recv(fd, buffer, sizeof buffer, 0) == 4 && std::string(buffer, 4) == "INFO";
  }
  close(fd);
  return answered;
}

// Only the first user counts, since the leaf node logs in with that one and its URL needs a
// password. WriteLeafConfig and LeafRemoteCount both ask here, which keeps the remotes written and
// the number waited for equal.
bool HasPasswordUser(const NatsAccount& account) {
  return !account.users.empty() && account.users[0].nkey.empty();
}

}  // namespace

base::Result<TlsFiles> MakeTestCertificate(const std::string& folder) {
  TlsFiles files{folder + "/cert.pem", folder + "/key.pem"};
  const pid_t pid = SpawnProcess(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
       "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", files.key, "-out",
       files.cert},
      BuildEnvironment({}), folder + "/openssl.out", folder + "/openssl.err");
  if (pid < 0) return base::Error("cannot start openssl");
  const auto code = WaitProcess(pid, std::chrono::seconds(30));
  if (code != 0) {
    return base::Error("openssl failed: " + ReadFileText(folder + "/openssl.err"));
  }
  return files;
}

std::vector<NatsAccount> DefaultAccounts() {
  return {{"APP", true, {{"app", "app-secret", ""}}}, {"NOJS", false, {{"nojs", "nojs-secret", ""}}}};
}

base::Result<std::unique_ptr<NatsServer>> NatsServer::Start(NatsServerOptions options) {
  if (options.nodes != 1 && options.nodes != 3) return base::Error("nodes must be 1 or 3");
  // The leaf node's configuration always has a remote for the system account and repeats the
  // cluster's accounts, neither of which exists with a token.
  if (options.leaf_node && (options.nodes != 3 || options.system_account.empty() || !options.token.empty())) {
    return base::Error("a leaf node needs a 3-node cluster with accounts and a system account");
  }
  // With a token the accounts stay empty, as WriteConfig then writes no accounts block at all.
  if (options.accounts.empty() && options.token.empty()) options.accounts = DefaultAccounts();
  std::unique_ptr<NatsServer> server(new NatsServer());
  server->options_ = std::move(options);
  server->dir_ = std::make_unique<TempDir>("zorv-nats");
  // The leaf node takes the index after the cluster's: three nodes and a leaf give size 4 and leaf
  // index 3, which is what leaf_node() returns.
  server->nodes_.resize(server->options_.nodes + (server->options_.leaf_node ? 1 : 0));
  for (int i = 0; i < server->nodes(); ++i) {
    Node& node = server->nodes_[i];
    node.config_path = server->dir_->Join("node-" + std::to_string(i) + ".conf");
    node.log_path = server->dir_->Join("node-" + std::to_string(i) + ".log");
    node.ports_dir = server->dir_->Join("ports-" + std::to_string(i));
    std::filesystem::create_directories(node.ports_dir);
  }
  // Each node binds port 0 and reports what it got; a node joins the cluster
  // through the route ports of the nodes started before it and learns of the
  // later ones from them. Nothing is reloaded once a node runs: a reload
  // of a 2.9 server that has accounts makes them anew, and the subscriptions
  // a route exchanges meanwhile are lost for good ("Unknown account" for the
  // other node's, none sent of its own), so that requests and replies between
  // two nodes of a busy machine's cluster went nowhere.
  for (int i = 0; i < server->cluster_nodes(); ++i) {
    if (base::Status status = server->StartClusterNode(i); !status.ok()) return status.error();
  }
  // A restarted node comes back on the same ports and routes to every node.
  for (int i = 0; i < server->cluster_nodes(); ++i) server->WriteConfig(i);
  // The leaf node comes after the cluster because its remotes name node 0's leaf port, known only
  // once that node has reported it.
  if (server->options_.leaf_node) {
    server->WriteLeafConfig();
    if (base::Status status = server->StartNode(server->leaf_node()); !status.ok()) return status.error();
    server->WriteLeafConfig();  // with its ports, for a restart
  }
  // Waiting starts only when every node has been started: node 0 of a three-node cluster cannot
  // have its two routes before the other two run.
  for (int i = 0; i < server->nodes(); ++i) {
    if (base::Status status = server->WaitReady(i); !status.ok()) return status.error();
  }
  return server;
}

// base::Quote's escapes (\", \\, \n, \r, \t, \xHH) are the ones the server's
// configuration parser reads in a quoted string.
void NatsServer::WriteConfig(int i) {
  // 0 means not known yet and becomes -1, which lets the server pick a free port. Once ReadPorts
  // has filled the field, the same line pins the port.
  const auto port_text = [](uint16_t port) { return port != 0 ? std::to_string(port) : std::string("-1"); };
  std::ostringstream conf;
  const NatsServerOptions& o = options_;
  const Node& node = nodes_[i];
  conf << "server_name: " << base::Quote("zorv-test-" + std::to_string(i)) << "\n";
  conf << "listen: \"127.0.0.1:" << port_text(node.client_port) << "\"\n";
  conf << "http: \"127.0.0.1:" << port_text(node.monitor_port) << "\"\n";
  conf << "ports_file_dir: " << base::Quote(node.ports_dir) << "\n";
  conf << "jetstream {\n  store_dir: " << base::Quote(dir_->Join("js-" + std::to_string(i)))
       << "\n  max_memory_store: 268435456\n  max_file_store: 1073741824\n}\n";
  // A token and accounts exclude each other here. The system account is one of the accounts, so a
  // token leaves it out too, whatever system_account says.
  if (!o.token.empty()) {
    conf << "authorization {\n  token: " << base::Quote(o.token) << "\n}\n";
  } else {
    conf << "accounts {\n";
    for (const NatsAccount& account : o.accounts) {
      conf << "  " << base::Quote(account.name) << " {\n";
      if (account.jetstream) conf << "    jetstream: enabled\n";
      conf << "    users: [\n";
      for (const NatsUser& user : account.users) conf << "      " << UserEntry(user) << "\n";
      conf << "    ]\n  }\n";
    }
    if (!o.system_account.empty()) {
      conf << "  " << base::Quote(o.system_account) << " {\n    users: [\n      "
           << UserEntry(o.system_user) << "\n    ]\n  }\n";
    }
    conf << "}\n";
    if (!o.system_account.empty()) conf << "system_account: " << base::Quote(o.system_account) << "\n";
  }
  if (!o.tls_cert.empty() && !o.tls_key.empty()) {
    conf << "tls {\n  cert_file: " << base::Quote(o.tls_cert) << "\n  key_file: " << base::Quote(o.tls_key)
         << "\n";
    if (!o.tls_ca.empty()) conf << "  ca_file: " << base::Quote(o.tls_ca) << "\n";
    if (o.tls_verify) conf << "  verify: true\n";
    conf << "}\n";
  }
  if (options_.leaf_node) conf << "leafnodes {\n  listen: \"127.0.0.1:" << port_text(node.leaf_port) << "\"\n}\n";
  if (cluster_nodes() > 1) {
    conf << "cluster {\n  name: \"zorv-test\"\n  listen: \"127.0.0.1:" << port_text(node.cluster_port)
         << "\"\n  routes: [\n";
    // On a first start node 1 finds only node 0's route port set and lists that one; when Start
    // writes the files again, all three are listed.
    for (int j = 0; j < cluster_nodes(); ++j) {
      if (nodes_[j].cluster_port != 0) conf << "    \"nats-route://127.0.0.1:" << nodes_[j].cluster_port << "\"\n";
    }
    conf << "  ]\n}\n";
  }
  // Comes after every block is closed, so the text stands at the top level of the configuration.
  conf << o.extra_config << "\n";
  WriteFileText(node.config_path, conf.str());
}

base::Result<std::unique_ptr<NatsServer>> NatsServer::StartClusterWithLeaf() {
  NatsServerOptions options;
  options.nodes = 3;
  options.leaf_node = true;
  return Start(std::move(options));
}

// Needs node 0's leaf_port to be set. There is no jetstream block, so this server runs without it,
// and the accounts repeat the cluster's so that each remote has a local account to bind to.
void NatsServer::WriteLeafConfig() {
  const auto port_text = [](uint16_t port) { return port != 0 ? std::to_string(port) : "-1"; };
  const NatsServerOptions& o = options_;
  const Node& leaf = nodes_[leaf_node()];
  std::ostringstream conf;
  conf << "server_name: \"zorv-test-leaf\"\n";
  conf << "listen: \"127.0.0.1:" << port_text(leaf.client_port) << "\"\n";
  conf << "http: \"127.0.0.1:" << port_text(leaf.monitor_port) << "\"\n";
  conf << "ports_file_dir: " << base::Quote(leaf.ports_dir) << "\n";
  conf << "accounts {\n";
  for (const NatsAccount& account : o.accounts) {
    conf << "  " << base::Quote(account.name) << " {\n    users: [\n";
    for (const NatsUser& user : account.users) conf << "      " << UserEntry(user) << "\n";
    conf << "    ]\n  }\n";
  }
  conf << "  " << base::Quote(o.system_account) << " {\n    users: [\n      " << UserEntry(o.system_user)
       << "\n    ]\n  }\n}\n";
  conf << "system_account: " << base::Quote(o.system_account) << "\n";
  conf << "leafnodes {\n  remotes: [\n";
  // Logs in to node 0 as the given user and ties that connection to the local account of the same
  // name.
  auto remote = [&](const std::string& account, const NatsUser& user) {
    conf << "    {url: " << base::Quote("nats-leaf://" + user.user + ":" + user.password + "@127.0.0.1:" +
                                   std::to_string(nodes_[0].leaf_port))
         << ", account: " << base::Quote(account) << "}\n";
  };
  // An account without users, or whose first user has an nkey, gets no remote and so stays local
  // to the leaf node.
  for (const NatsAccount& account : o.accounts) {
    if (HasPasswordUser(account)) remote(account.name, account.users[0]);
  }
  remote(o.system_account, o.system_user);
  conf << "  ]\n}\n";
  WriteFileText(leaf.config_path, conf.str());
}

// With the default accounts this is 3: the system account, APP and NOJS. WaitReady looks for that
// number in the leaf node's report.
int NatsServer::LeafRemoteCount() const {
  int count = 1;  // the system account
  for (const NatsAccount& account : options_.accounts) count += HasPasswordUser(account) ? 1 : 0;
  return count;
}

// The body runs before the members are destroyed, so the nodes have been stopped by the time dir_,
// which holds their files, goes. It also cleans up after a Start that fails halfway, as the object
// exists by then.
NatsServer::~NatsServer() {
  for (int i = 0; i < nodes(); ++i) Stop(i);
}

// A single server needs no route, and a later node finds the routes of the earlier ones in nodes_,
// so both simply write their file and start. Only the first node of a cluster takes the longer way
// below.
base::Status NatsServer::StartClusterNode(int i) {
  if (i > 0 || cluster_nodes() == 1) {
    WriteConfig(i);
    return StartNode(i);
  }
  // A clustered JetStream server refuses to start without a route, and no
  // other node's route port is known yet: node 0 routes to itself (a server
  // ignores a route to itself) on a port chosen here. Another process may
  // bind it before the node does; then the node tries another.
  base::Status started = base::Ok();
  // Only a port taken by someone else is worth another try; a different failure leaves the loop at
  // once, and after three attempts the last error is returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto chosen = LoopbackListener::Open();
    if (!chosen.ok()) return chosen.error();
    nodes_[0].cluster_port = (*chosen)->port();
    // Has to come after the port was read and before the node starts, since the node could not
    // bind a port still held here.
    chosen->reset();  // free for the node to bind
    WriteConfig(0);
    started = StartNode(0);
    if (started.ok() || Log(0).find("address already in use") == std::string::npos) break;
  }
  return started;
}

// The server logs to standard error, so that stream goes to log_path, where Log reads it. The pid
// is stored before ReadPorts runs because the name of the ports file contains it.
base::Status NatsServer::StartNode(int i) {
  Node& node = nodes_[i];
  node.pid = SpawnProcess(kNatsServerBin, {"-c", node.config_path}, BuildEnvironment({}),
                          node.log_path + ".out", node.log_path);
  if (node.pid < 0) return base::Error("cannot start " + std::string(kNatsServerBin));
  return ReadPorts(i);
}

namespace {

// The port of the first URL listed under key in a ports file.
uint16_t ListedPort(const nlohmann::json& ports, const char* key) {
  if (!ports.contains(key) || !ports[key].is_array() || ports[key].empty()) return 0;
  const std::string url = ports[key][0].get<std::string>();
  return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

}  // namespace

// Asks the node's monitoring port, which must be set already. A failed request, text that does not
// parse and a missing or non-numeric port all give 0, which ReadPorts treats as not reported.
uint16_t NatsServer::VarzLeafPort(int i) const {
  auto varz = Monitor("/varz", i);
  if (!varz.ok()) return 0;
  nlohmann::json parsed = nlohmann::json::parse(*varz, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("leaf") || !parsed["leaf"].contains("port")) return 0;
  return parsed["leaf"]["port"].is_number() ? parsed["leaf"]["port"].get<uint16_t>() : 0;
}

// Polls for the ports file until start_timeout runs out. The file name carries the pid, so a
// restarted node is not mistaken for its earlier run, whose file would have another name.
base::Status NatsServer::ReadPorts(int i) {
  Node& node = nodes_[i];
  const std::string path =
      node.ports_dir + "/nats-server_" + std::to_string(node.pid) + ".ports";
  const auto deadline = std::chrono::steady_clock::now() + options_.start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Looked at first in each round, so that a node which refuses its configuration is reported at
    // once with its log instead of after the whole timeout. Clearing the pid keeps Stop from
    // signalling a process that has ended.
    if (auto code = WaitProcess(node.pid, std::chrono::milliseconds(0))) {
      node.pid = -1;
      return base::Error("nats-server exited with code " + std::to_string(*code) + ":\n" + Log(i));
    }
    // The server writes the file once every listener is up; a read may
    // catch it half written.
    nlohmann::json ports = nlohmann::json::parse(ReadFileText(path), nullptr, false);
    if (!ports.is_discarded()) {
      node.client_port = ListedPort(ports, "nats");
      node.monitor_port = ListedPort(ports, "monitoring");
      node.cluster_port = ListedPort(ports, "cluster");
      // The leaf node's index is not below cluster_nodes(), so neither a cluster port nor a leaf
      // port is demanded of it.
      const bool clustered = i < cluster_nodes() && cluster_nodes() > 1;
      const bool takes_leafs = i < cluster_nodes() && options_.leaf_node;
      // The ports file of 2.9 leaves the leaf-node port out; /varz has it.
      if (takes_leafs && node.monitor_port != 0) node.leaf_port = VarzLeafPort(i);
      // A file that parses but lacks a needed port is final and not polled again. The check
      // matters because a 0 left in nodes_ would be written as -1, and a restart would then move
      // the node to another port.
      if (node.client_port == 0 || node.monitor_port == 0 || (clustered && node.cluster_port == 0) ||
          (takes_leafs && node.leaf_port == 0)) {
        return base::Error("nats-server reported no ports: " + ports.dump());
      }
      return base::Ok();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return base::Error("nats-server node " + std::to_string(i) + " reported no ports in time:\n" + Log(i));
}

namespace {

// True when the node's /jsz names a JetStream meta leader and, on the
// leader (only it lists the group's other members), every other member as
// current: before that, a first API request (a stream create, say) can go
// unanswered on a busy machine.
bool MetaGroupCurrent(const std::string& jsz, int cluster_nodes) {
  auto report = nlohmann::json::parse(jsz, nullptr, false);
  if (!report.is_object() || !report.contains("meta_cluster")) return false;
  const auto& meta = report["meta_cluster"];
  // No leader is named while an election is going on.
  if (meta.value("leader", "").empty()) return false;
  // A node that lists no replicas is taken as a follower, for which a known leader is enough.
  if (!meta.contains("replicas") || !meta["replicas"].is_array() || meta["replicas"].empty()) return true;
  const auto& replicas = meta["replicas"];
  // In a cluster of three the leader must list two others; a shorter list means that a member has
  // not joined yet.
  if (static_cast<int>(replicas.size()) != cluster_nodes - 1) return false;
  return std::all_of(replicas.begin(), replicas.end(),
                     [](const nlohmann::json& r) { return r.value("current", false); });
}

}  // namespace

// Polls every 50 ms until the node passes each test that fits its role, or fails once it has
// exited or the time is up. The pid and ports must have been set by StartNode. On a cluster the
// limit is at least 90 seconds, even with a shorter start_timeout.
base::Status NatsServer::WaitReady(int i) {
  Node& node = nodes_[i];
  // A cluster's JetStream leader election can take much longer than a single
  // node's start when the machine is busy running other tests.
  const auto timeout = cluster_nodes() > 1 ? std::max<std::chrono::milliseconds>(options_.start_timeout,
                                                                         std::chrono::seconds(90))
                                   : options_.start_timeout;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto code = WaitProcess(node.pid, std::chrono::milliseconds(0))) {
      node.pid = -1;
      return base::Error("nats-server exited with code " + std::to_string(*code) + ":\n" + Log(i));
    }
    // The tests build on each other: the reports are fetched only once the client port has
    // answered, and a failed step just leads to another round.
    bool ready = ClientPortAnswers(node.client_port);
    if (ready) {
      auto varz = Monitor("/varz", i);
      ready = varz.ok();
    }
    // leaf_node() is -1 without a leaf node, so no index matches it then. The leaf node has no
    // routes or JetStream and is judged by its number of remotes instead.
    if (ready && i == leaf_node()) {
      auto leafz = Monitor("/leafz", i);
      // A plain text search, so the key, the colon and the single space must stand exactly as the
      // server prints them.
      ready = leafz.ok() && leafz->find("\"leafnodes\": " + std::to_string(LeafRemoteCount())) != std::string::npos;
    } else if (ready && cluster_nodes() > 1) {
      auto routez = Monitor("/routez", i);
      auto jsz = Monitor("/jsz", i);
      // Each node of a three-node cluster must report two routes, one to each of the others, and
      // the JetStream group must have settled as well.
      ready = routez.ok() && routez->find("\"num_routes\": " + std::to_string(cluster_nodes() - 1)) !=
                                 std::string::npos &&
              jsz.ok() && MetaGroupCurrent(*jsz, cluster_nodes());
    }
    if (ready) return base::Ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return base::Error("nats-server node " + std::to_string(i) + " not ready in time:\n" + Log(i));
}

std::string NatsServer::url(int node) const {
  return "nats://127.0.0.1:" + std::to_string(nodes_[node].client_port);
}

// Leaves the leaf node out, so a client given this list connects to the cluster itself.
std::string NatsServer::urls() const {
  std::string joined;
  for (int i = 0; i < cluster_nodes(); ++i) joined += (i > 0 ? "," : "") + url(i);
  return joined;
}

uint16_t NatsServer::client_port(int node) const { return nodes_[node].client_port; }
uint16_t NatsServer::monitor_port(int node) const { return nodes_[node].monitor_port; }
pid_t NatsServer::pid(int node) const { return nodes_[node].pid; }

// Not const, because noticing that the process has exited also clears the pid; later calls then
// answer without waiting on it again.
bool NatsServer::Running(int node) {
  Node& n = nodes_[node];
  if (n.pid < 0) return false;
  if (WaitProcess(n.pid, std::chrono::milliseconds(0))) {
    n.pid = -1;
    return false;
  }
  return true;
}

// Does nothing for a node that is already down, so a test may stop a node that the destructor will
// come to again. The ports stay in nodes_ for Restart.
void NatsServer::Stop(int node) {
  Node& n = nodes_[node];
  if (n.pid < 0) return;
  TerminateProcess(n.pid);
  n.pid = -1;
}

void NatsServer::Kill(int node) {
  Node& n = nodes_[node];
  if (n.pid < 0) return;
  KillProcess(n.pid);
  n.pid = -1;
}

bool NatsServer::Freeze(int node) {
  const pid_t pid = nodes_[node].pid;
  if (pid < 0 || kill(pid, SIGSTOP) != 0) return false;
  // The node is this process's child: its stop is reported once all its
  // threads have stopped.
  int status = 0;
  pid_t waited;
  do {
    // WUNTRACED makes waitpid return for a stopped child as well; without it the call would block
    // until the node ended. An interrupted wait is simply repeated.
    waited = waitpid(pid, &status, WUNTRACED);
  } while (waited < 0 && errno == EINTR);
  // False also when the node ended instead of stopping, since waitpid reports that through the
  // same call.
  return waited == pid && WIFSTOPPED(status);
}

// A stopped process acts on SIGTERM only after it is continued, so thaw a node before Stop if it
// should shut down in order.
void NatsServer::Thaw(int node) {
  if (nodes_[node].pid >= 0) kill(nodes_[node].pid, SIGCONT);
}

// Works for a node that is down already, as Stop then returns at once. The configuration file is
// used as last written, so accounts from ReplaceAccounts take effect here, and the return waits
// for the same readiness as the first start.
base::Status NatsServer::Restart(int node) {
  Stop(node);
  if (base::Status status = StartNode(node); !status.ok()) return status;
  return WaitReady(node);
}

// Touches only the files; running servers are not told. The leaf node's file is written too
// because it repeats the accounts and picks its remotes from them.
void NatsServer::ReplaceAccounts(std::vector<NatsAccount> accounts) {
  options_.accounts = std::move(accounts);
  for (int i = 0; i < cluster_nodes(); ++i) WriteConfig(i);
  if (options_.leaf_node) WriteLeafConfig();
}

std::string NatsServer::Log(int node) const { return ReadFileText(nodes_[node].log_path); }

base::Result<std::string> NatsServer::Monitor(const std::string& path, int node) const {
  // The two-second limit keeps one slow answer from using up the time of the loops that poll
  // through this method.
  auto response = HttpRequest(nodes_[node].monitor_port, "GET", path, {}, {}, std::chrono::seconds(2));
  if (!response.ok()) return response.error();
  if (response->status != 200) {
    return base::Error("monitor " + path + " answered " + std::to_string(response->status));
  }
  return response->body;
}

}  // namespace zorv::testsupport
