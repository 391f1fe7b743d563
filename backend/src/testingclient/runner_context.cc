/*
 * Gives a run its connections, its folder and its cancellation, all drawn from one parameter
 * struct. Connections and JetStream contexts are asked of the connection manager by the stored
 * connection ID at each call and are not kept here, so each call can succeed or fail on its own.
 */
#include "testingclient/runner_context.h"

#include "base/ascii.h"
#include "connection/active_connection_manager.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "platform/env.h"

namespace zorv::testingclient {

std::unique_ptr<RunnerContextImpl> RunnerContextImpl::WithCancel() const {
  // The copy shares the environment, connection manager and template engine with this context,
  // since those are pointers; of the fields, ctx alone is replaced.
  RunnerContextParams params = p_;
  params.ctx = base::Context::WithCancel(p_.ctx);
  return std::make_unique<RunnerContextImpl>(std::move(params));
}

base::Result<natsutil::ConnectionPtr> RunnerContextImpl::Connection(bool use_system_account) {
  if (use_system_account) {
    auto conn = SysConnection();
    if (!conn.ok()) return base::Error::Wrap("failed to get sys connection", conn.error());
    return conn;
  }
  auto conn = WorkConnection();
  if (!conn.ok()) return base::Error::Wrap("failed to get work connection", conn.error());
  return conn;
}

base::Result<natsutil::ConnectionPtr> RunnerContextImpl::SysConnection() {
  return p_.conn_manager->GetSysConnectionForID(p_.connection_id);
}

base::Result<natsutil::ConnectionPtr> RunnerContextImpl::WorkConnection() {
  return p_.conn_manager->GetWorkConnectionForID(p_.connection_id);
}

base::Result<natsutil::JetStreamContextPtr> RunnerContextImpl::WorkJetStream() {
  return p_.conn_manager->GetJetStreamContextForID(p_.connection_id);
}

base::Result<std::filesystem::path> RunnerContextImpl::MkdirRunDir(std::string_view name) {
  // Normalizing first folds inner steps: "a/../b" passes as "b", while "a/../../b" becomes "../b"
  // and is refused by its first part. An absolute name is refused because joining it would replace
  // the run folder.
  const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
  const std::filesystem::path dir = p_.run_dir / relative;
  if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
    return base::Error("failed to create run directory " + base::Quote(dir.string()) + ": path leaves the run folder");
  }
  platform::Env& env = *p_.env;
  if (auto made = env.CreateDirectories(dir); !made.ok()) {
    return base::Error("failed to create run directory " + base::Quote(dir.string()) + ": " +
                       platform::CauseOf(made.error()));
  }
  (void)env.SetPermissions(dir, std::filesystem::perms::owner_all);
  // The result of SetPermissions is dropped on purpose, so a folder whose mode could not be set is
  // still returned.
  return dir;
}

}  // namespace zorv::testingclient
