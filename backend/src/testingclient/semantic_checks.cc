/*
 * Checks decoded specs for what needs code rather than a schema: literal subjects, durations and
 * payload files on disk. The manifest overload picks the overload for the spec it holds, and the
 * helpers append to one shared list. A problem does not stop the checks that follow in the same
 * spec, so one pass can report several. Texts marked as templates are passed over, as their final
 * value is not known here.
 */
#include "testingclient/semantic_checks.h"

#include <filesystem>

#include "base/ascii.h"
#include "base/duration_parse.h"
#include "testingclient/collection_path.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

// Adds at most one error. An empty text is reported at the subject itself and not at fromString,
// and it is an error for templates too.
void CheckSubject(const NatsSubjectInput& subject, const std::string& path, SemanticErrors& errors) {
  if (subject.from_string.empty()) {
    errors.push_back({path + ".subject", "fromString is required for subject object", std::nullopt});
    return;
  }
  if (!subject.parse_as_template && !IsValidSubject(subject.from_string)) {
    errors.push_back(
        {path + ".subject.fromString",
         "Invalid NATS subject: " + base::Quote(subject.from_string) + " does not match NATS subject pattern",
         std::nullopt});
  }
}

// A payload file that is not a template must stay inside the collection
// folder and, when must_exist, be there.
void CheckPayloadFile(const DataInput& data, const ValidationContext& context, const std::string& path, bool must_exist,
                      SemanticErrors& errors) {
  if (!data.from_file.has_value() || data.ShouldParseAsTemplate()) return;
  const std::string at = path + ".data.fromFile";
  // Without a collection folder there is nothing to resolve against, so the form of the path is
  // checked and the disk is left alone.
  if (context.base_path.empty()) {
    if (fs::path(*data.from_file).is_absolute()) {
      errors.push_back(
          {at, "path " + base::Quote(*data.from_file) + " is absolute; paths must be relative to the collection folder",
           std::nullopt});
    }
    return;
  }
  auto resolved = ResolveInside(context.env, context.base_path, *data.from_file);
  if (!resolved.ok()) {
    errors.push_back({at, resolved.error().message(), resolved.error()});
    return;
  }
  if (!must_exist) return;
  // This joined path is for the messages, which then show the path as the manifest wrote it; Stat
  // looks at the resolved one.
  const std::string checked = (fs::path(context.base_path) / *data.from_file).string();
  auto status = context.env.Stat(*resolved);
  // A missing file is told apart from one that could not be looked at, such as for lack of access,
  // where the cause is added.
  if (!status.ok() && status.error().kind() == base::ErrorKind::kNotFound) {
    errors.push_back({at, "path does not exist: " + checked, std::nullopt});
  } else if (!status.ok()) {
    errors.push_back({at, "error checking path " + checked + ": " + platform::CauseOf(status.error()), std::nullopt});
  }
}

void CheckData(const DataInput& data, const ValidationContext& context, const std::string& path,
               SemanticErrors& errors) {
  if (!data.from_string.has_value() && !data.from_file.has_value()) {
    errors.push_back({path + ".data", "must specify one of fromString or fromFile", std::nullopt});
  } else if (data.from_string.has_value() && data.from_file.has_value()) {
    errors.push_back({path + ".data", "specify only one of fromString or fromFile", std::nullopt});
  }
  // Runs even after an error above: a spec with both sources and a missing file gets two errors.
  CheckPayloadFile(data, context, path, /*must_exist=*/true, errors);
}

}  // namespace

std::string SemanticValidationError::Text() const {
  std::string text = yaml_path.empty() ? "at root: " + message : "at " + base::Quote(yaml_path) + ": " + message;
  // Some messages already contain the cause, as the sleepBetweenMessages one does, and the search
  // keeps it from being printed twice.
  if (err.has_value() && message.find(err->message()) == std::string::npos) text += ": " + err->message();
  return text;
}

bool IsValidSubject(const std::string& subject) {
  if (subject.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = subject.find('.', start);
    const std::string_view token =
        std::string_view(subject).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (token.empty() || token.find_first_of(" *>") != std::string_view::npos) return false;
    if (base::HasControlCharacter(token)) return false;
    if (dot == std::string::npos) return true;
    // After a trailing dot, start equals the length, which substr still accepts. "a." therefore
    // yields an empty second token and is refused, as "a..b" is.
    start = dot + 1;
  }
}

SemanticErrors Validate(const PublishSpec& spec, const ValidationContext& context, const std::string& path) {
  SemanticErrors errors;
  // An empty duration counts as not set and is not parsed.
  if (spec.sleep_between_messages.has_value() && !spec.sleep_between_messages->empty()) {
    auto duration = base::ParseDuration(*spec.sleep_between_messages);
    if (!duration.ok()) {
      errors.push_back(
          {path + ".sleepBetweenMessages", "invalid duration string: " + duration.error().message(), duration.error()});
    }
  }
  // A publish spec may name a file that is not there yet, but the path must still resolve inside
  // the collection folder. Requests go through CheckData, which also wants the file to exist.
  CheckPayloadFile(spec.data, context, path, /*must_exist=*/false, errors);
  return errors;
}

SemanticErrors Validate(const RequestSpec& spec, const ValidationContext& context, const std::string& path) {
  SemanticErrors errors;
  CheckSubject(spec.subject, path, errors);
  CheckData(spec.data, context, path, errors);
  return errors;
}

SemanticErrors Validate(const SubscribeSpec& spec, const ValidationContext& context, const std::string& path) {
  SemanticErrors errors;
  CheckSubject(spec.subject, path, errors);
  return errors;
}

SemanticErrors Validate(const TestingClientManifest& manifest, const ValidationContext& context) {
  return std::visit(
      [&](const auto& spec) -> SemanticErrors {
        // A manifest without a decoded spec has nothing to check. Each other alternative of the
        // variant needs its own Validate overload, or this visit does not compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(spec)>, std::monostate>) {
          return {};
        } else {
          return Validate(spec, context, "spec");
        }
      },
      manifest.spec);
}

}  // namespace zorv::testingclient
