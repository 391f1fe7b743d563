// The per-message parts of a publish run: its subject, payload and header,
// each from a literal text or from a template executed anew per message.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/env.h"
#include "template/engine.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

// Keys in the order they first appear, each with its values in entry order.
using MessageHeaderValues = std::vector<std::pair<std::string, std::vector<std::string>>>;

class SubjectTemplateEngine {
 public:
  explicit SubjectTemplateEngine(const NatsSubjectInput* cfg) : cfg_(cfg) {}
  base::Result<std::string> Execute(const tmpl::VarMap& vars) const;
  // What Execute gives for every message when no template action varies
  // it; else nullptr.
  const std::string* ConstantOutput() const;

 private:
  const NatsSubjectInput* cfg_;
};

class DataTemplateEngine {
 public:
  DataTemplateEngine(const DataInput* data_spec, std::shared_ptr<tmpl::TemplateEngine> engine, platform::Env& env)
      : data_spec_(data_spec), engine_(std::move(engine)), env_(env) {}
  // A payload file resolves inside base_path (through env): an absolute
  // path, ".." that climbs out or a link that leads out is refused.
  base::Result<std::string> Execute(const std::filesystem::path& base_path, const tmpl::VarMap& vars) const;
  // What Execute gives for every message when no template action varies it
  // (never for a payload file, which is read anew for each message); else
  // nullptr.
  const std::string* ConstantOutput() const;

 private:
  const DataInput* data_spec_;
  std::shared_ptr<tmpl::TemplateEngine> engine_;
  platform::Env& env_;
};

class HeaderTemplateEngine {
 public:
  explicit HeaderTemplateEngine(const std::vector<Header>* header_specs) : header_specs_(header_specs) {}
  base::Result<MessageHeaderValues> Execute(const tmpl::VarMap& vars) const;
  // True when no template action varies a key or value: Execute then gives
  // the same header for every message.
  bool IsConstant() const;

 private:
  const std::vector<Header>* header_specs_;
};

// The size the journal counts: reply + subject + payload, plus the header
// block as NATS writes it when there is at least one key.
int64_t MessageSize(const std::string& subject, const std::string& reply, const std::string& payload,
                    const MessageHeaderValues& header);

}  // namespace zorv::testingclient
