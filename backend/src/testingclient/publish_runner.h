// Carries out a manifest of kind "Publish": a counted series of messages,
// core NATS (flushed after each or after all) or through JetStream (each
// acknowledgement awaited, or asynchronously), with an optional pause
// between messages. The run's context is checked between messages, so a
// shutdown or a cancelled run ends the loop with that reason.
#pragma once

#include <nats/nats.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "testingclient/manifest.h"
#include "testingclient/publish_templates.h"
#include "testingclient/run_journal.h"
#include "testingclient/runner.h"

namespace zorv::testingclient {

class PublishRunner : public Runner {
 public:
  PublishRunner(PublishSpec spec, std::shared_ptr<PublishRunJournal> journal, logging::Logger log);

  BaseRunJournal* GetBaseJournal() override { return journal_.get(); }
  base::Status Run(RunnerContext& rc) override;

 private:
  struct Setup;
  struct Message;
  struct Mode;
  // The parts of a message that are the same for every message of the run
  // (nullptr or false: made anew for each).
  struct ConstantParts {
    const std::string* subject = nullptr;
    const std::string* payload = nullptr;
    bool header = false;
  };
  // Makes one part of a message anew, counting its template time.
  using MakePart = std::function<base::Status(Message&, PublishTally&)>;
  using SubjectCheck = std::function<base::Status(const std::string&)>;

  base::Status Prepare(RunnerContext& rc, Setup& setup);
  base::Status PublishAll(RunnerContext& rc, Setup& setup);

  ConstantParts FindConstantParts() const;
  base::Status MakeConstantParts(const ConstantParts& constant, Message& message) const;
  std::vector<MakePart> VaryingParts(RunnerContext& rc, const ConstantParts& constant,
                                     const SubjectCheck& check_subject) const;
  Mode ChooseMode(RunnerContext& rc, Setup& setup, bool plain) const;
  Mode AsyncMode(RunnerContext& rc, Setup& setup) const;
  base::Status FlushAfterAll(natsConnection* nc, const RunnerContext& rc) const;
  base::Status AwaitAcks(const RunnerContext& rc, Setup& setup) const;

  // Shared with the acknowledgement callbacks of an asynchronous run, which
  // may come after the run.
  std::shared_ptr<PublishRunJournal> journal_;
  const PublishSpec spec_;
  logging::Logger log_;
  SubjectTemplateEngine subject_engine_;
  std::unique_ptr<DataTemplateEngine> data_engine_;  // made with the run's template engine
  std::unique_ptr<HeaderTemplateEngine> header_engine_;
};

}  // namespace zorv::testingclient
