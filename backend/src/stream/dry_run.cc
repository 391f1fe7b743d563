// The dry run of a stream update: what the update would leave, without
// sending it.
#include "stream/config_dto.h"
#include "stream/service.h"

namespace zorv::stream {

base::Result<DryRunResult> StreamService::UpdateStreamDryRun(const std::string& connection_id,
                                                             const std::string& name, const nlohmann::json& update) {
  auto stream = GetStream(connection_id, name);
  if (!stream.ok()) return base::Error::Wrap("failed to get stream for dry run", stream.error());
  DryRunResult result;
  result.original_config = (*stream)->Config();
  StreamConfigView current = StreamConfigToView(result.original_config);
  // Every key but sealed and template_owner follows the update.
  StreamConfigView merged = StreamConfigToView(update);
  merged.sealed = current.sealed;
  merged.template_owner = current.template_owner;
  result.merged_config = MergeGovernedKeys(result.original_config, StreamConfigViewToAPIConfig(merged));
  return result;
}

}  // namespace zorv::stream
