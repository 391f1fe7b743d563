#include "connection/validity.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "base/ascii.h"
#include "errutil/text_length.h"
#include "errutil/validation_error.h"

namespace zorv::connection {
namespace {

std::string Side(std::string_view word) { return std::string(word); }

base::Status ValidateContextSide(const ConnectionDetails& side, std::string_view word,
                                 const ContextReader& contexts) {
  if (side.context_name.empty() && side.context_file_path.empty()) {
    return errutil::NewValidationErrorString("context connection for " + Side(word) +
                                             " requires context name or file path");
  }
  if (!base::TrimSpace(side.context_name).empty()) {
    auto context = contexts.LoadByName(side.context_name);
    if (!context.ok()) {
      return errutil::ValidationError(base::Error::Wrap(
          "cannot get nats context by name for " + Side(word) + " connection", context.error()));
    }
    std::error_code ec;
    (void)std::filesystem::status((*context)->path, ec);
    if (ec) {
      return errutil::ValidationError(base::Error::Wrap(
          "cannot get " + Side(word) + " context file (path: " + (*context)->path + ")",
          base::Error(ec.message())));
    }
    return base::Ok();
  }
  if (base::Status status = contexts.ValidateContextFile(side.context_file_path); !status.ok()) {
    return errutil::ValidationError(base::Error::Wrap(
        "invalid " + Side(word) + " context file (path: " + side.context_file_path + ")", status.error()));
  }
  return base::Ok();
}

// A URL side of a type nobody knows would connect without credentials. A
// context side takes its credentials from its context, whatever its type.
base::Status CheckAuthenticationType(const ConnectionDetails& side, std::string_view word) {
  const std::string& type = side.authentication_type;
  if (side.context_connection || type.empty() || IsAuthenticationType(type)) return base::Ok();
  return errutil::NewValidationErrorString("unknown authentication type " + base::Quote(type) + " for " + Side(word) +
                                           " connection: use none, username_password, token, nkey or credsFile");
}

base::Status ValidateURLSide(const ConnectionDetails& side, std::string_view word) {
  auto missing = [&](const char* what) {
    return errutil::NewValidationErrorString(std::string(what) + " for " + Side(word) +
                                             " connection not defined");
  };
  if (side.url.empty()) return missing("url");
  const std::string& type = side.authentication_type;
  if (type.empty()) return missing("authentication type");
  if (base::Status known = CheckAuthenticationType(side, word); !known.ok()) return known;
  if (type == kAuthUsernamePassword) {
    if (!HasUsername(side)) return missing("username");
  } else if (type == kAuthToken) {
    if (!HasToken(side)) return missing("token");
  } else if (type == kAuthNkey) {
    if (!HasNkey(side)) return missing("nkey");
  } else if (type == kAuthCredsFile) {
    if (side.creds_file_path.empty()) return missing("creds file");
    if (!std::filesystem::path(side.creds_file_path).is_absolute()) {
      return errutil::NewValidationErrorString("path to the creds file must be an absolute path");
    }
    std::error_code ec;
    (void)std::filesystem::status(side.creds_file_path, ec);
    if (ec) {
      return errutil::ValidationError(base::Error::Wrap(
          "cannot access creds file (path: " + side.creds_file_path + ")", base::Error(ec.message())));
    }
  }
  return base::Ok();
}

base::Status CheckSideLengths(const ConnectionDetails& side, std::string_view word) {
  const std::string username = side.username_password ? side.username_password->username : "";
  const std::string password = side.username_password ? side.username_password->password : "";
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"context name", &side.context_name}, {"context file path", &side.context_file_path},
      {"url", &side.url},                   {"authentication type", &side.authentication_type},
      {"username", &username},              {"password", &password},
      {"token", &side.token},               {"nkey", &side.nkey},
      {"creds file path", &side.creds_file_path},
  };
  for (const auto& [what, text] : texts) {
    const std::string field = std::string(what) + " for " + Side(word) + " connection";
    if (base::Status status = errutil::CheckTextLength(field, *text, errutil::kMaxTextLength); !status.ok()) {
      return status;
    }
  }
  return base::Ok();
}

SideJudgement JudgeSide(const ConnectionDetails& side, std::string_view word, const ContextReader& contexts,
                        const std::shared_ptr<const NatsContext>& live_context) {
  SideJudgement judged;
  judged.valid = true;
  if (side.context_connection) {
    if (live_context) {
      judged.loaded_context = live_context;
      return judged;
    }
    auto context = ContextForDetails(side, contexts);
    if (context.ok()) {
      judged.loaded_context = std::move(*context);
      return judged;
    }
    judged.valid = false;
    judged.non_valid_reason = context.error().message();
  } else if (base::Status status = ValidateURLSide(side, word); !status.ok()) {
    judged.valid = false;
    judged.non_valid_reason = status.error().message();
  }
  return judged;
}

void ApplySide(const SideJudgement& judged, ConnectionDetails& side) {
  side.valid = judged.valid;
  side.non_valid_reason = judged.non_valid_reason;
  side.loaded_context = judged.loaded_context;
}

}  // namespace

base::Status CheckTextLengths(const Connection& connection) {
  if (base::Status status = errutil::CheckTextLength("name", connection.name, errutil::kMaxNameLength);
      !status.ok()) {
    return status;
  }
  if (base::Status status = CheckSideLengths(connection.work_connection, "work"); !status.ok()) return status;
  if (connection.sys_connection) {
    if (base::Status status = CheckSideLengths(*connection.sys_connection, "sys"); !status.ok()) return status;
  }
  const MessageTransformationSettings& transformation =
      connection.stream_settings.message_transformation;
  if (base::Status status = errutil::CheckTextLength("message transformation folder", transformation.dir,
                                                     errutil::kMaxTextLength);
      !status.ok()) {
    return status;
  }
  return errutil::CheckTextLength("message transformation command", transformation.command,
                                  errutil::kMaxTextLength);
}

base::Status CheckAuthenticationTypes(const Connection& connection) {
  if (base::Status status = CheckAuthenticationType(connection.work_connection, "work"); !status.ok()) return status;
  if (!connection.sys_connection) return base::Ok();
  return CheckAuthenticationType(*connection.sys_connection, "sys");
}

base::Status ValidateConnectionDetails(const ConnectionDetails& side, std::string_view side_word,
                                       const ContextReader& contexts) {
  if (side.context_connection) return ValidateContextSide(side, side_word, contexts);
  return ValidateURLSide(side, side_word);
}

base::Status ValidateConnection(const Connection& connection, const ContextReader& contexts) {
  if (base::Status status = CheckTextLengths(connection); !status.ok()) return status;
  if (base::Status status = ValidateConnectionDetails(connection.work_connection, "work", contexts);
      !status.ok()) {
    return status;
  }
  if (connection.sys_connection) {
    return ValidateConnectionDetails(*connection.sys_connection, "sys", contexts);
  }
  return base::Ok();
}

base::Result<std::shared_ptr<const NatsContext>> ContextForDetails(const ConnectionDetails& side,
                                                                   const ContextReader& contexts) {
  if (!base::TrimSpace(side.context_name).empty()) return contexts.LoadByName(side.context_name);
  return contexts.LoadFile(side.context_file_path);
}

bool SideJudgement::operator==(const SideJudgement& other) const {
  if (valid != other.valid || non_valid_reason != other.non_valid_reason) return false;
  if (loaded_context == other.loaded_context) return true;
  return loaded_context && other.loaded_context && *loaded_context == *other.loaded_context;
}

ConnectionJudgement Judge(const Connection& connection, const ContextReader& contexts,
                          const LiveContexts& live) {
  ConnectionJudgement judged;
  judged.work = JudgeSide(connection.work_connection, "work", contexts, live.work);
  if (connection.sys_connection) {
    judged.sys = JudgeSide(*connection.sys_connection, "sys", contexts, live.sys);
  }
  judged.valid = judged.work.valid && (!judged.sys || judged.sys->valid);
  auto reads_files = [](const ConnectionDetails& side) {
    return side.context_connection || side.authentication_type == kAuthCredsFile;
  };
  judged.fixed = !reads_files(connection.work_connection) &&
                 !(connection.sys_connection && reads_files(*connection.sys_connection));
  if (!connection.load_error.empty()) {
    // Secrets that cannot be read make both sides unusable, whatever the
    // rules say about the fields that remain.
    judged.valid = false;
    for (SideJudgement* side : {&judged.work, judged.sys ? &*judged.sys : nullptr}) {
      if (!side) continue;
      side->valid = false;
      side->non_valid_reason = connection.load_error;
    }
  }
  return judged;
}

void ApplyJudgement(const ConnectionJudgement& judgement, Connection& connection) {
  connection.valid = judgement.valid;
  ApplySide(judgement.work, connection.work_connection);
  if (connection.sys_connection && judgement.sys) ApplySide(*judgement.sys, *connection.sys_connection);
}

void JudgeConnection(Connection& connection, const ContextReader& contexts,
                     const LiveContexts& live) {
  ApplyJudgement(Judge(connection, contexts, live), connection);
}

}  // namespace zorv::connection
