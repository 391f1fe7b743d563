/*
 * Builds a Transformer from the merged settings and passes single messages to it. A blank command
 * gives a null transformer, which TransformMessageData accepts and answers with the unchanged
 * data, so callers can hand the pointer on without a test.
 */
#include "stream/transform_stream.h"

#include "base/ascii.h"

namespace zorv::stream {

base::Result<std::unique_ptr<Transformer>> MakeStreamTransformer(
    platform::Env& env, const base::ContextPtr& ctx, const connection::MessageTransformationSettings& merged,
    const globalsettings::Service& global_settings, const logging::Logger& log) {
  // Tested before the global settings are read, so a stream without a command does not depend on
  // them.
  if (base::TrimSpace(merged.command).empty()) return std::unique_ptr<Transformer>();
  auto settings = global_settings.Get();
  if (!settings.ok()) return base::Error::Wrap("failed to get settings for stream transformation", settings.error());
  TransformerConfig config;
  // timeout and env_path stay at their defaults, so New picks the time limit and looks up PATH.
  config.dir = merged.dir;
  config.command = merged.command;
  config.shell = settings.value() ? settings.value()->windows_shell : "";
  config.logger = log.With("component", "transformer");
  return Transformer::New(env, ctx, std::move(config));
}

TransformedData TransformMessageData(Transformer* transformer, bool in_list,
                                     const connection::MessageTransformationSettings& merged,
                                     const std::string& data, const std::string& subject,
                                     const std::string& stream) {
  if ((in_list && !merged.transform_in_lists) || base::TrimSpace(merged.command).empty() || !transformer) {
    return {data, false, base::Ok()};
  }
  TransformResult result = transformer->Transform(data, {{"ZORV_SUBJECT", subject}, {"ZORV_STREAM", stream}});
  // transformed is true even after a failure; error tells how the run went.
  return {std::move(result.data), true, std::move(result.error)};
}

}  // namespace zorv::stream
