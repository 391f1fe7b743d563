/*
 * Builds the subject, payload and header of a message for a publish run and works out the size the
 * journal counts for it. The three engines hold plain pointers to parts of the manifest, so the
 * manifest must outlive them. Execute makes a part from the variables given, while ConstantOutput
 * and IsConstant tell the runner beforehand whether one result can serve the whole run. Where a
 * part cannot be made, the constant check yields nullptr and leaves Execute to report the reason.
 */
#include "testingclient/publish_templates.h"

#include <algorithm>

#include "platform/regular_file.h"
#include "testingclient/collection_path.h"

namespace zorv::testingclient {

// A compiled template takes precedence over the raw text, which is returned unchanged when nothing
// was compiled. An empty raw text counts as no subject and is an error.
base::Result<std::string> SubjectTemplateEngine::Execute(const tmpl::VarMap& vars) const {
  if (!cfg_) return base::Error("SubjectTemplateEngine or its config is nil");
  if (cfg_->compiled_from_string) {
    auto out = cfg_->compiled_from_string->Execute(vars);
    if (!out.ok()) {
      return base::Error::Wrap("failed to execute complex subject template (" + cfg_->from_string + ")", out.error());
    }
    return out;
  }
  if (!cfg_->from_string.empty()) return cfg_->from_string;
  return base::Error("invalid NatsSubjectInput state: no template and no raw value found");
}

// The pointer refers to text held by the config or its compiled template, so it must not be used
// after the config is gone.
const std::string* SubjectTemplateEngine::ConstantOutput() const {
  if (!cfg_) return nullptr;
  if (cfg_->compiled_from_string) return cfg_->compiled_from_string->ConstantText();
  return cfg_->from_string.empty() ? nullptr : &cfg_->from_string;
}

namespace {

// A key or value without a compiled template is used literally, so a null template counts as
// constant.
bool IsConstantTemplate(const CompiledTemplate& compiled) { return !compiled || compiled->ConstantText(); }

}  // namespace

// An inline text wins over a file, and a missing spec means an empty payload. For a file, the path
// may itself be a template, so it is executed first and then resolved, read and, if the spec asks
// for it, parsed and executed as a template too.
base::Result<std::string> DataTemplateEngine::Execute(const std::filesystem::path& base_path,
                                                      const tmpl::VarMap& vars) const {
  if (!data_spec_) return std::string();
  if (data_spec_->from_string) {
    if (!data_spec_->compiled_from_string) return base::Error("no compiled template found for FromString");
    return data_spec_->compiled_from_string->Execute(vars);
  }
  if (!data_spec_->from_file) return base::Error("invalid DataInput state: no source defined");
  std::string path = *data_spec_->from_file;
  if (data_spec_->compiled_from_file) {
    auto out = data_spec_->compiled_from_file->Execute(vars);
    if (!out.ok()) return base::Error::Wrap("failed to execute FromFile path template", out.error());
    path = std::move(out).value();
  }
  if (base_path.empty()) {
    return base::Error("basePath is required to resolve relative FromFile path: " + *data_spec_->from_file);
  }
  // Resolution has to follow the path template, because the variables can change which file the
  // path names.
  auto resolved = ResolveInside(env_, base_path, path);
  if (!resolved.ok()) return resolved.error();
  auto content = platform::ReadRegularFile(*resolved, path, kMaxReadFileBytes);
  if (!content.ok()) return content;
  if (!data_spec_->ShouldParseAsTemplate()) return content;
  // The content is parsed anew on each call, so edits to the file during a run show up in later
  // messages.
  auto compiled = engine_->Parse(path, *content);
  if (!compiled.ok()) {
    return base::Error::Wrap("failed to parse template content from file " + path, compiled.error());
  }
  return (*compiled)->Execute(vars);
}

const std::string* DataTemplateEngine::ConstantOutput() const {
  // Static, so that the returned pointer stays valid after the call.
  static const std::string kNoPayload;
  if (!data_spec_) return &kNoPayload;
  if (!data_spec_->from_string || !data_spec_->compiled_from_string) return nullptr;
  return data_spec_->compiled_from_string->ConstantText();
}

// A null spec gives an empty header. The first entry that fails ends the call, and its index
// counts disabled entries too.
base::Result<MessageHeaderValues> HeaderTemplateEngine::Execute(const tmpl::VarMap& vars) const {
  MessageHeaderValues header;
  if (!header_specs_) return header;
  for (size_t i = 0; i < header_specs_->size(); ++i) {
    const Header& entry = (*header_specs_)[i];
    if (entry.disabled.value_or(false)) continue;
    std::string key = entry.key;
    if (entry.compiled_key) {
      auto out = entry.compiled_key->Execute(vars);
      if (!out.ok()) {
        return base::Error::Wrap(
            "failed to execute template for header key at index " + std::to_string(i) + " ('" + entry.key + "')",
            out.error());
      }
      key = std::move(out).value();
    }
    std::string value = entry.value;
    if (entry.compiled_value) {
      auto out = entry.compiled_value->Execute(vars);
      if (!out.ok()) {
        return base::Error::Wrap(
            "failed to execute template for header value at index " + std::to_string(i) + " (key: '" + key + "')",
            out.error());
      }
      value = std::move(out).value();
    }
    // Keys are compared after templating and by exact case. Entries A=1, B=2, A=3 give A with the
    // values 1 and 3, then B with 2.
    auto it = std::find_if(header.begin(), header.end(), [&](const auto& kv) { return kv.first == key; });
    if (it == header.end()) {
      header.emplace_back(std::move(key), std::vector<std::string>{std::move(value)});
    } else {
      it->second.push_back(std::move(value));
    }
  }
  return header;
}

// Disabled entries are passed over as in Execute, so a varying template in one of them does not
// force the header to be rebuilt.
bool HeaderTemplateEngine::IsConstant() const {
  if (!header_specs_) return true;
  return std::all_of(header_specs_->begin(), header_specs_->end(), [](const Header& entry) {
    return entry.disabled.value_or(false) ||
           (IsConstantTemplate(entry.compiled_key) && IsConstantTemplate(entry.compiled_value));
  });
}

// Each value takes a line of its own, so a key with two values is counted twice. Subject "a.b", no
// reply, payload "hi" and key X with values 1 and 2 give 5 + 10 + 2 * (1 + 1 + 4) + 2 = 29.
int64_t MessageSize(const std::string& subject, const std::string& reply, const std::string& payload,
                    const MessageHeaderValues& header) {
  int64_t size = static_cast<int64_t>(reply.size() + subject.size() + payload.size());
  if (header.empty()) return size;
  size += 10;
  for (const auto& [key, values] : header) {
    for (const std::string& value : values) size += static_cast<int64_t>(key.size() + value.size() + 4);
  }
  return size + 2;
}

}  // namespace zorv::testingclient
