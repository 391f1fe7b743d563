// What the orchestrator runs: one runner per manifest kind.
#pragma once

#include "base/error.h"
#include "testingclient/run_journal.h"
#include "testingclient/runner_context.h"

namespace zorv::testingclient {

class Runner {
 public:
  virtual ~Runner() = default;
  // The run's journal, or null for a runner that keeps none.
  virtual BaseRunJournal* GetBaseJournal() = 0;
  // Carries the run out; returns when it is done or its context ended.
  virtual base::Status Run(RunnerContext& rc) = 0;
};

// A subscribe manifest: nothing to do yet.
class SubscribeRunner : public Runner {
 public:
  BaseRunJournal* GetBaseJournal() override { return nullptr; }
  base::Status Run(RunnerContext&) override { return base::Ok(); }
};

}  // namespace zorv::testingclient
