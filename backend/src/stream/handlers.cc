/*
 * Turns HTTP requests about streams into calls on StreamService and its results into JSON, a bare
 * status code or an error response. The connection and stream come from the path, list options
 * from the query and configurations from the body, which must decode as a StreamConfigView before
 * anything else happens. The previews stop after converting that view and call no service. The
 * stream list takes a way of its own: its body is joined from view texts kept with the stream
 * handles, so that a repeated list needs little conversion.
 */
#include "stream/handlers.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/bounded_run.h"
#include "feature/subject_names.h"
#include "httputil/json_decode.h"
#include "httputil/json_text.h"
#include "httputil/respond.h"
#include "logging/logger.h"
#include "paginationutil/page.h"
#include "platform/thread_starter.h"
#include "stream/config_dto.h"
#include "stream/dto.h"
#include "stream/terraform.h"

namespace zorv::stream {
namespace {

using OJson = nlohmann::ordered_json;
using Json = nlohmann::json;

constexpr int64_t kDefaultLimit = 150;

std::string ConnectionID(const httputil::Request& r) { return r.PathParam("connectionID"); }
std::string StreamName(const httputil::Request& r) { return r.PathParam("name"); }

// A limit that does not parse gives 150; one that does is passed on as it is, with no range check
// here.
int64_t Limit(const httputil::Request& r) {
  auto limit = paginationutil::ParseDecimalInt(r.Query("limit"));
  return limit.ok() ? *limit : kDefaultLimit;
}

// Only the exact text true switches a flag on; 1 or TRUE leaves it off.
bool Flag(const httputil::Request& r, std::string_view name) { return r.Query(name) == "true"; }

logging::Fields StreamFields(const httputil::Request& r) {
  return {{"name", StreamName(r)}, {"connectionID", ConnectionID(r)}};
}

void NoContent(httputil::ResponseWriter& w) { w.WriteHeader(204); }

// The page of views as JSON text, the views not kept yet made by up to 10
// workers, each writing only its own slots. Every handle holds the
// information it was listed with, so no view asks the server; a view's text
// is kept with its handle, so a cached list is written without converting
// again. Fails when a view failed in a way that left no text (an exception).
base::Result<std::string> StreamPageText(const base::ThreadStarter& start, const std::vector<StreamHandlePtr>& streams,
                                         int64_t total) {
  constexpr size_t kWorkers = 10;
  constexpr size_t kPerWorkerAtLeast = 64;
  std::vector<std::shared_ptr<const std::string>> views(streams.size());
  std::vector<size_t> missing;  // the streams whose view is not kept yet
  for (size_t i = 0; i < streams.size(); ++i) {
    views[i] = streams[i]->ViewText();
    if (!views[i]) missing.push_back(i);
  }
  // One worker for each full 64 missing views, at least 1 and at most 10: 50 missing give 1, 300
  // give 300 / 64 = 4, and 1000 would give 15 but are held to 10.
  const size_t workers = std::min(kWorkers, std::max<size_t>(1, missing.size() / kPerWorkerAtLeast));
  base::Status made = base::RunBounded(start, workers, workers, [&](size_t worker) {
    // Worker w takes the missing entries w, w + workers, w + 2 * workers and so on. With 4
    // workers, worker 1 makes entries 1, 5, 9; no two share a slot, so views needs no lock.
    for (size_t j = worker; j < missing.size(); j += workers) views[missing[j]] = StreamViewText(*streams[missing[j]]);
  });
  // Checked before views is read, because a worker that failed may have left null pointers there.
  if (!made.ok()) return made.error();
  // Room for the text in one allocation: each view plus its comma, and 64 for the frame, which
  // takes at most 60 characters with a 20-character total.
  size_t size = 64;
  for (const auto& view : views) size += view->size() + 1;
  std::string text;
  text.reserve(size);
  text += "{\"items\":[";
  for (size_t i = 0; i < views.size(); ++i) {
    if (i > 0) text += ',';
    text += *views[i];
  }
  text += "],\"total\":" + std::to_string(total) + ",\"last_page\":false}\n";
  return text;
}

base::Result<StreamConfigView> ReadView(const OJson& body) { return DecodeStreamConfigView(body); }

}  // namespace

void GetStreams(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  ListQuery query;
  query.search = std::string(base::TrimSpace(r.Query("search")));
  query.limit = Limit(r);
  query.refresh = Flag(r, "disableCache");
  query.fuzzy = Flag(r, "fuzzyMatch");
  // A fetched list's views are made while its later pages are on their way.
  query.on_fetched = [](const StreamHandle& stream) { StreamViewText(stream); };
  // Texts made by on_fetched stay with their handles, so StreamPageText below only has to make
  // those still missing.
  auto page = s.GetStreams(ConnectionID(r), query);
  if (!page.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to get streams", page.error());
  // The body SendJSON would write, put together from the views' texts.
  auto text = StreamPageText(platform::StartsThreadsWith(s.env()), page->items, page->total);
  if (!text.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to get streams", text.error());
  auto body = std::make_shared<const std::string>(std::move(text).value());
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.WriteShared(std::move(body));
}

void GetStreamNames(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto page = s.GetStreamNames(ConnectionID(r), Limit(r));
  if (!page.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to get stream names", page.error());
  paginationutil::Page out{OJson(page->items), page->total, false};
  httputil::SendJSON(w, out.ToJSON());
}

void GetStreamStats(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto stats = s.GetStreamStats(ConnectionID(r));
  if (!stats.ok()) return httputil::SendTechnicalError(w, stats.error());
  httputil::SendJSON(w, StreamStatsToDTO(*stats));
}

void CreateStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto view = httputil::DecodeBody(w, r, ReadView);
  // Only logs, here and in the other handlers that read a body: DecodeBody already holds w, so the
  // response to an unreadable body is left to it.
  if (!view.ok()) return log.Error("failed to read json", {logging::Err(view.error())});
  // Gives true once it has refused the name through w, so the handler must stop here, before the
  // service is asked to create the stream.
  if (feature::RefusedLongNames(w, {{natsutil::NameKind::kStream, view->name}})) return;
  auto created = s.CreateStream(ConnectionID(r), FormToAPIConfig(*view));
  if (!created.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to create stream", created.error());
  w.WriteHeader(201);
}

// Applies the same FormToAPIConfig as CreateStream, so the preview shows the configuration that
// creating from this form would submit.
void PreviewStreamConfig(const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto view = httputil::DecodeBody(w, r, ReadView);
  if (!view.ok()) return log.Error("failed to read json", {logging::Err(view.error())});
  httputil::SendJSON(w, OJson(FormToAPIConfig(*view)));
}

void PreviewStreamTerraformConfig(StreamService&, const logging::Logger& log, httputil::ResponseWriter& w,
                                  httputil::Request& r) {
  auto view = httputil::DecodeBody(w, r, ReadView);
  if (!view.ok()) return log.Error("failed to read json", {logging::Err(view.error())});
  auto config = GenerateTerraformConfig(*view);
  if (!config.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to generate terraform config", config.error());
  }
  httputil::SendJSON(w, OJson{{"config", config->config}, {"provider_version", config->provider_version}});
}

void CreateStreamFromConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                            httputil::Request& r) {
  // The body is the server's configuration and is sent unchanged; reading
  // it as the view only refuses values of the wrong type up front.
  auto body = httputil::DecodeBody(w, r, [](const OJson& json) -> base::Result<OJson> {
    auto view = DecodeStreamConfigView(json, "config");
    if (!view.ok()) return view.error();
    // Runs after the view decoding, so a type error found there is reported first. A non-object
    // that the decoder lets through, such as null, stops here, before find is called on the body.
    if (!json.is_object()) return base::Error("cannot decode config: expected object, got null");
    return json;
  });
  if (!body.ok()) return log.Error("failed to read json", {logging::Err(body.error())});
  const auto name = body->find("name");
  const std::string name_text = name != body->end() && name->is_string() ? name->get<std::string>() : "";
  if (feature::RefusedLongNames(w, {{natsutil::NameKind::kStream, name_text}})) return;
  // ordered_json and json are different types, and going through text converts one to the other;
  // values stay as sent, while json sorts the keys.
  auto created = s.CreateStream(ConnectionID(r), Json::parse(body->dump()));
  if (!created.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to create stream", created.error());
  w.WriteHeader(201);
}

void GetStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto stream = s.GetStream(ConnectionID(r), StreamName(r));
  if (!stream.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream", stream.error(), StreamFields(r));
  }
  // The service is used twice: once for the stream and, if it has a local mirror or sources, once
  // more to ask whether those exist.
  httputil::SendJSON(w, StreamToDTOWithExistenceCheck(**stream, ConnectionID(r), s));
}

void GetStreamConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto stream = s.GetStream(ConnectionID(r), StreamName(r));
  if (!stream.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream", stream.error(), StreamFields(r));
  }
  // The configuration is sent as a string holding JSON, so the client has to parse twice:
  // {"config": "{\"name\":\"orders\"}"}.
  auto text = httputil::EncodeJsonText((*stream)->Config(), /*escape_html=*/true);
  if (!text.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to marshal stream config", text.error(), StreamFields(r));
  }
  httputil::SendJSON(w, OJson{{"config", *text}});
}

void GetStreamRawConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r) {
  auto stream = s.GetStream(ConnectionID(r), StreamName(r));
  if (!stream.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream", stream.error(), StreamFields(r));
  }
  // Unlike GetStreamConfig, sends the configuration as the JSON body itself, not as text inside a
  // string.
  httputil::SendJSON(w, ConfigInServerOrder((*stream)->Config()));
}

void GetStreamFormConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                         httputil::Request& r) {
  auto stream = s.GetStream(ConnectionID(r), StreamName(r));
  if (!stream.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream", stream.error(), StreamFields(r));
  }
  httputil::SendJSON(w, StreamConfigViewToJSON(StreamConfigToView((*stream)->Config())));
}

void UpdateStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  auto view = httputil::DecodeBody(w, r, ReadView);
  if (!view.ok()) return log.Error("failed to read json", {logging::Err(view.error())});
  // The path names the stream and the body supplies its configuration. The status is called failed
  // even when it is ok, so the test is on !ok().
  if (base::Status failed = s.UpdateStream(ConnectionID(r), StreamName(r), FormToAPIConfig(*view)); !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to update stream", failed.error());
  }
  NoContent(w);
}

void UpdateStreamDryRun(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r) {
  auto view = httputil::DecodeBody(w, r, [](const OJson& body) -> base::Result<StreamConfigView> {
    httputil::JsonDecoder d;
    // A false from IsObject has two meanings: with a failed status the body is refused for its
    // type, while with an ok status it is treated as an empty view.
    if (!d.IsObject(body, "UpdateStreamDryRunRequest")) {
      if (!d.status().ok()) return d.status().error();
      return StreamConfigView{};
    }
    // A missing updated_config is decoded as null rather than refused here.
    const OJson* updated = httputil::JsonDecoder::Field(body, "updated_config");
    return DecodeStreamConfigView(updated ? *updated : OJson(nullptr), "updated_config");
  });
  if (!view.ok()) return log.Error("failed to read json for dry run", {logging::Err(view.error())});
  // Nothing is sent to change the stream: the service fetches its current configuration and merges
  // the update into it, keeping the current sealed and template_owner.
  auto result = s.UpdateStreamDryRun(ConnectionID(r), StreamName(r), StreamConfigViewToAPIConfig(*view));
  if (!result.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to perform dry run update", result.error());
  }
  OJson out;
  out["original_config"] = OJson(result->original_config);
  out["merged_config"] = OJson(result->merged_config);
  // Both configurations pass through the same conversion, so a difference between the two views
  // comes from the configurations and not from how they are shown.
  out["original_config_dto"] = StreamConfigViewToJSON(StreamConfigToView(result->original_config));
  out["merged_config_dto"] = StreamConfigViewToJSON(StreamConfigToView(result->merged_config));
  httputil::SendJSON(w, out);
}

void SealStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  if (base::Status failed = s.SealStream(ConnectionID(r), StreamName(r)); !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to seal stream", failed.error());
  }
  NoContent(w);
}

void StepDownStreamLeader(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                          httputil::Request& r) {
  if (base::Status failed = s.StepDownStreamLeader(ConnectionID(r), StreamName(r)); !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to step down stream leader", failed.error());
  }
  NoContent(w);
}

void PurgeStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  if (base::Status failed = s.PurgeStream(ConnectionID(r), StreamName(r)); !failed.ok()) {
    // The error's own message is used as the summary too, where UpdateStream and DeleteStream pass
    // a fixed text.
    return httputil::LogAndSendTechnicalError(w, log, failed.error().message(), failed.error());
  }
  NoContent(w);
}

void DeleteStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r) {
  if (base::Status failed = s.DeleteStream(ConnectionID(r), StreamName(r)); !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to delete stream", failed.error());
  }
  NoContent(w);
}

}  // namespace zorv::stream
