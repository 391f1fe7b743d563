// When and with which command a stream's messages are transformed: the
// merged connection and stream settings decide, the global settings name
// the shell.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "connection/connection.h"
#include "globalsettings/service.h"
#include "logging/logger.h"
#include "stream/transform.h"

namespace zorv::stream {

// A transformer for the merged settings, its workers started through env;
// null (and no error) when the command is blank. Fails with "failed to get
// settings for stream transformation: ..." when the global settings cannot
// be read.
base::Result<std::unique_ptr<Transformer>> MakeStreamTransformer(
    platform::Env& env, const base::ContextPtr& ctx, const connection::MessageTransformationSettings& merged,
    const globalsettings::Service& global_settings, const logging::Logger& log);

struct TransformedData {
  std::string data;
  bool transformed = false;
  base::Status error;  // set when the command failed; data is then unchanged
};

// Runs the command on one message's data with ZORV_SUBJECT and ZORV_STREAM
// set. Nothing runs without a transformer or a command, nor for a message
// in a list (in_list) unless the settings transform lists.
TransformedData TransformMessageData(Transformer* transformer, bool in_list,
                                     const connection::MessageTransformationSettings& merged,
                                     const std::string& data, const std::string& subject,
                                     const std::string& stream);

}  // namespace zorv::stream
