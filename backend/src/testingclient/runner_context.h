// A run's view of the system: its cancellation context, the NATS connections
// of the chosen connection, the run folder, the collection folder and the
// template engine.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/env.h"

namespace zorv::connection {
class ActiveConnectionManager;
}
namespace zorv::natsutil {
class Connection;
class JetStreamContext;
}  // namespace zorv::natsutil
namespace zorv::tmpl {
class TemplateEngine;
}

namespace zorv::testingclient {

class RunnerContext {
 public:
  virtual ~RunnerContext() = default;
  // Ends when the run is cancelled or the backend shuts down.
  virtual const base::ContextPtr& ctx() const = 0;
  virtual const std::filesystem::path& CollectionBasePath() const = 0;
  // The system-account side when the flag is set, else the work side.
  virtual base::Result<std::shared_ptr<natsutil::Connection>> Connection(bool use_system_account) = 0;
  virtual const std::string& ConnectionID() const = 0;
  // Creates a folder inside the run folder (mode 0700); name stays inside.
  virtual base::Result<std::filesystem::path> MkdirRunDir(std::string_view name) = 0;
  virtual const std::filesystem::path& RunDir() const = 0;
  virtual base::Result<std::shared_ptr<natsutil::Connection>> SysConnection() = 0;
  virtual std::shared_ptr<tmpl::TemplateEngine> TemplateEngine() const = 0;
  // The run's files (payload files, the run folder) go through it.
  virtual platform::Env& Env() const = 0;
  virtual base::Result<std::shared_ptr<natsutil::Connection>> WorkConnection() = 0;
  // A JetStream context on the work side; never connects.
  virtual base::Result<std::shared_ptr<natsutil::JetStreamContext>> WorkJetStream() = 0;
};

struct RunnerContextParams {
  platform::Env* env = nullptr;
  base::ContextPtr ctx;
  connection::ActiveConnectionManager* conn_manager = nullptr;
  std::string connection_id;
  std::shared_ptr<tmpl::TemplateEngine> template_engine;
  std::filesystem::path collection_base_path;
  std::filesystem::path run_dir;
};

class RunnerContextImpl : public RunnerContext {
 public:
  explicit RunnerContextImpl(RunnerContextParams params) : p_(std::move(params)) {}

  // A copy whose context is a new cancellable child of this one's.
  std::unique_ptr<RunnerContextImpl> WithCancel() const;

  const base::ContextPtr& ctx() const override { return p_.ctx; }
  const std::filesystem::path& CollectionBasePath() const override { return p_.collection_base_path; }
  base::Result<std::shared_ptr<natsutil::Connection>> Connection(bool use_system_account) override;
  const std::string& ConnectionID() const override { return p_.connection_id; }
  base::Result<std::filesystem::path> MkdirRunDir(std::string_view name) override;
  const std::filesystem::path& RunDir() const override { return p_.run_dir; }
  base::Result<std::shared_ptr<natsutil::Connection>> SysConnection() override;
  std::shared_ptr<tmpl::TemplateEngine> TemplateEngine() const override { return p_.template_engine; }
  platform::Env& Env() const override { return *p_.env; }
  base::Result<std::shared_ptr<natsutil::Connection>> WorkConnection() override;
  base::Result<std::shared_ptr<natsutil::JetStreamContext>> WorkJetStream() override;

 private:
  RunnerContextParams p_;
};

}  // namespace zorv::testingclient
