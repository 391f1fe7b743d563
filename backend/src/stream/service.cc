/*
 * Reads and changes JetStream streams by sending $JS.API requests through the connection's
 * manager. Lists are fetched page by page, filtered, cached per connection and then searched;
 * single streams are loaded with retries. Changes to an existing stream load it first, and creates
 * and updates compare the server's answer with the request so that a field the server ignored is
 * undone and reported. Stream handles are shared between the cache and its callers, so new info
 * set on one is seen by the others.
 */
#include "stream/service.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/bounded_run.h"
#include "connection/jsm.h"
#include "platform/thread_starter.h"
#include "stream/config_dto.h"
#include "stream/internal_streams.h"
#include "stream/search.h"
#include "stream/source_existence.h"
#include "stream/subject_token_names.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

// Sources looked up at the same time when a stream view checks them.
constexpr size_t kExistenceLookupsAtOnce = 8;
// Pages of the stream list asked for at the same time.
constexpr size_t kPagesAtOnce = 8;

// The stream's information from a $JS.API reply, without the reply's type.
Json InfoFromReply(Json reply) {
  // The check is needed because erasing by key throws on JSON that is not an object.
  if (reply.is_object()) reply.erase("type");
  return reply;
}

// A reply without "success" counts as a failure; the object check keeps value() from throwing on
// other JSON.
bool Succeeded(const Json& reply) { return reply.is_object() && reply.value("success", false); }

// False, zero, "", null and [] are empty, and an object is empty when its members all are: {"a":
// 0, "b": {}} is empty, but [0] is not, since an array is judged by its length alone. DroppedField
// relies on this to treat an unset field and a zero one alike.
bool IsEmptyValue(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array()) return v.empty();
  if (v.is_object()) {
    return std::all_of(v.begin(), v.end(), [](const Json& member) { return IsEmptyValue(member); });
  }
  return false;
}

// One page of $JS.API.STREAM.LIST in name order, how many names of the
// server's list it stands for (its streams and those it lists as missing) and
// the server's total.
struct ListedPage {
  std::vector<StreamHandlePtr> streams;
  // A distance in the server's list, not a count of handles: 250 streams and 6 names listed as
  // missing make 256, and the next page starts there.
  int64_t covered = 0;
  int64_t total = 0;
};

base::Result<ListedPage> FetchListPage(const connection::JetStreamManager& jsm, const std::string& subject_filter,
                                  int64_t offset) {
  Json request = {{"offset", offset}};
  // Left out when empty, so that the server lists without a subject filter.
  if (!subject_filter.empty()) request["subject"] = subject_filter;
  auto reply = jsm.Request("STREAM.LIST", request);
  if (!reply.ok()) return reply.error();
  ListedPage page;
  page.total = reply->value("total", int64_t{0});
  // Taken before the loop below moves the stream entries out of the reply.
  page.covered = connection::ListPageCoverage(*reply, "streams");
  auto streams = reply->find("streams");
  // Not an error: the page comes back without handles but with its coverage and total.
  if (streams == reply->end() || !streams->is_array()) return page;
  for (Json& info : *streams) page.streams.push_back(std::make_shared<StreamHandle>(std::move(info)));
  std::sort(page.streams.begin(), page.streams.end(),
            [](const auto& a, const auto& b) { return a->name() < b->name(); });
  return page;
}

using OnFetched = std::function<void(const StreamHandle&)>;

// A failed page is passed over silently here; ListAllStreams returns its error once the tasks are
// done.
void RunOnFetched(const base::Result<ListedPage>& page, const OnFetched& on_fetched) {
  if (!on_fetched || !page.ok()) return;
  for (const StreamHandlePtr& stream : page->streams) on_fetched(*stream);
}

// The streams of the pages in their order, each name once: a stream made or
// deleted while the pages were read moves the names a later page stands for.
class StreamsOfPages {
 public:
  void Add(ListedPage& page) {
    // Added in full even when some names are duplicates, because the sum serves as the next offset
    // in the server's list.
    covered_ += page.covered;
    for (StreamHandlePtr& stream : page.streams) {
      // The first handle seen for a name wins; a later one stays in the page and goes away with
      // it.
      if (names_.insert(stream->name()).second) streams_.push_back(std::move(stream));
    }
  }
  int64_t covered() const { return covered_; }
  // Empties streams_ but not names_, so this is the last call on the object.
  std::vector<StreamHandlePtr> Take() { return std::move(streams_); }

 private:
  std::vector<StreamHandlePtr> streams_;
  std::unordered_set<std::string> names_;
  int64_t covered_ = 0;
};

// Every page of $JS.API.STREAM.LIST, pages in offset order. The first page
// gives the total and the page size; the others are asked for at once, at
// most kPagesAtOnce at a time. `on_fetched` runs on each stream as soon as
// its page is in, the first page's while the later pages are on their way.
// A page stands for its streams and the streams the cluster could not answer
// for in time: those are left out, and the next page starts after them.
base::Result<std::vector<StreamHandlePtr>> ListAllStreams(const base::ThreadStarter& start,
                                                          const connection::JetStreamManager& jsm,
                                                          const std::string& subject_filter,
                                                          const OnFetched& on_fetched) {
  // Fetched alone, since the other offsets cannot be worked out before its coverage is known.
  auto first = FetchListPage(jsm, subject_filter, 0);
  if (!first.ok()) return first.error();
  const int64_t page_size = first->covered;
  std::vector<base::Result<ListedPage>> pages;
  pages.push_back(std::move(*first));
  if (page_size > 0 && page_size < pages[0]->total) {
    // Rounded up: a total of 600 with 256 names a page gives (600 + 255) / 256 = 3 pages, at
    // offsets 0, 256 and 512.
    const int64_t count = (pages[0]->total + page_size - 1) / page_size;
    // All slots exist before any task starts, so the vector never reallocates while tasks write to
    // it, and the pages stay in offset order whichever arrives first.
    for (int64_t i = 1; i < count; ++i) pages.push_back(ListedPage{});
    auto fetch_later_page = [&](size_t later) {
      // Task 0 is page 1, as page 0 is already in.
      const int64_t i = static_cast<int64_t>(later) + 1;
      // Each task writes its own slot only and needs no lock. The callback below can run for
      // several pages at the same time, so on_fetched has to cope with concurrent calls.
      pages[i] = FetchListPage(jsm, subject_filter, i * page_size);
      RunOnFetched(pages[i], on_fetched);
    };
    // Two tasks: the first page's streams, and the later pages.
    base::Status later_pages = base::Ok();
    // Both tasks have ended when this returns, which is what makes reading later_pages and the
    // page slots afterwards sound.
    base::Status ran = base::RunBounded(start, 2, 2, [&](size_t task) {
      if (task == 0) return RunOnFetched(pages[0], on_fetched);
      later_pages = base::RunBounded(start, static_cast<size_t>(count - 1), kPagesAtOnce, fetch_later_page);
    });
    // These two tell that the tasks could not be run. A page request that failed is held in its
    // slot and returned by the loop over the pages.
    if (!ran.ok()) return ran.error();
    if (!later_pages.ok()) return later_pages.error();
  } else {
    RunOnFetched(pages[0], on_fetched);
  }
  StreamsOfPages all;
  for (auto& page : pages) {
    // One failed page fails the whole list, so a partial list is never returned or cached.
    if (!page.ok()) return page.error();
    all.Add(*page);
  }
  // Streams made while the pages were read may follow on pages past the
  // first total.
  while (page_size > 0) {
    // Continues from what the pages really covered. The total is compared only after a fetch, so a
    // list that is not empty costs one more request: with 600 names covered it asks at offset 600,
    // and an answer covering nothing ends the loop.
    auto more = FetchListPage(jsm, subject_filter, all.covered());
    if (!more.ok()) return more.error();
    if (more->covered == 0) break;
    RunOnFetched(more, on_fetched);
    all.Add(*more);
    // Compared with the newest total, which may have grown since the first page.
    if (all.covered() >= more->total) break;
  }
  return all.Take();
}

}  // namespace

StreamService::StreamService(platform::Env& env, connection::ActiveConnectionManager& connections,
                             globalsettings::Service global_settings, cache::Cache& cache, logging::Logger log,
                             base::ContextPtr stop, std::shared_ptr<const OwnConsumers> own_consumers)
    : env_(env),
      connections_(connections),
      stop_(std::move(stop)),
      global_settings_(std::move(global_settings)),
      cache_(cache),
      log_(std::move(log)),
      own_consumers_(std::move(own_consumers)) {}

// Turns a server reply into the info that handles carry: the reply's type is removed, and
// own_consumers_, when there is one, adjusts the info in place for this connection.
Json StreamService::Adopt(const std::string& connection_id, Json reply) const {
  Json info = InfoFromReply(std::move(reply));
  if (own_consumers_) own_consumers_->DiscountInfo(connection_id, info);
  return info;
}

base::Result<std::shared_ptr<StreamService>> NewStreamService(platform::Env& env,
                                                              connection::ActiveConnectionManager& connections,
                                                              datastore::Datastore& datastore, cache::Cache& cache,
                                                              const logging::Logger& log, base::ContextPtr stop,
                                                              std::shared_ptr<const OwnConsumers> own_consumers) {
  // Made here and not in the constructor because it can fail, and a constructor could not return
  // the error.
  auto settings = globalsettings::Service::New(datastore, log);
  if (!settings.ok()) {
    log.Error("Failed to initialize global settings service", {logging::Err(settings.error())});
    return base::Error::Wrap("failed to initialize global settings service", settings.error());
  }
  return std::make_shared<StreamService>(env, connections, std::move(*settings), cache, log, std::move(stop),
                                         std::move(own_consumers));
}

// Returns the connection's stream list from the cache or fetches and stores it. A failure leaves
// nothing new in the cache. on_fetched sees streams straight from the server: before internal ones
// are left out and before own consumers are taken into account.
base::Result<StreamService::StreamList> StreamService::CachedStreams(const std::string& connection_id,
                                                                     const std::string& subject_filter, bool refresh,
                                                                     bool include_internal,
                                                                     const OnFetched& on_fetched) {
  // Each filter and internal flag has its own entry: the filter "orders.>" with internal streams
  // uses "streams_orders.>_with_internal". The connection is the key within it.
  auto typed = cache::NewTypedCache<StreamList>(cache_, "streams_" + subject_filter +
                                                            (include_internal ? "_with_internal" : ""));
  // A refresh empties the connection's cache at once; what it held is let
  // go of while the pages are on their way, as freeing a large list takes a
  // good part of the time fetching one does. Without a thread for it, it
  // is let go of here.
  base::JoiningThread release;
  // Declared at function scope so that the thread works alongside the fetch below. With refresh
  // set the cache is not consulted at all.
  if (refresh) {
    auto started = env_.StartThread([dropped = cache_.Take(connection_id)]() mutable { dropped.clear(); });
    if (started.ok()) release = base::JoiningThread(std::move(started).value());
  } else if (auto hit = typed.Get(connection_id)) {
    // A hit returns the shared list and does not call on_fetched.
    return *hit;
  }
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto listed = ListAllStreams(platform::StartsThreadsWith(env_), **jsm, subject_filter, on_fetched);
  if (!listed.ok()) return listed.error();
  auto kept = std::make_shared<std::vector<StreamHandlePtr>>();
  for (StreamHandlePtr& stream : *listed) {
    if (!include_internal && IsInternalStream(stream->name())) continue;
    // Adopt takes its JSON by value, so asking for the count first spares a copy of the info for
    // streams that have no own consumers.
    if (own_consumers_ && own_consumers_->Count(connection_id, stream->name()) > 0) {
      stream->SetInfo(Adopt(connection_id, *stream->Info()));
    }
    kept->push_back(std::move(stream));
  }
  StreamList list = std::move(kept);
  // Stored only now that the list is complete, as later callers get these same handles.
  typed.Set(connection_id, list);
  return list;
}

base::Result<ListPage<StreamHandlePtr>> StreamService::GetStreams(const std::string& connection_id,
                                                                  const ListQuery& query) {
  auto list =
      CachedStreams(connection_id, query.subject_filter, query.refresh, query.include_internal, query.on_fetched);
  if (!list.ok()) return base::Error::Wrap("could not get cached streams", list.error());
  // Search and limit are applied to the cached list on each call, so they are not part of the
  // cache key.
  RankedStreams ranked = SearchStreams(**list, query.search, query.fuzzy, query.limit);
  return ListPage<StreamHandlePtr>{std::move(ranked.kept), ranked.total};
}

// Pages through the names alone, without the cache. The returned total counts the names that are
// not internal, before the limit is applied.
base::Result<ListPage<std::string>> StreamService::GetStreamNames(const std::string& connection_id, int64_t limit) {
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  std::vector<std::string> names;
  int64_t offset = 0;
  while (true) {
    auto reply = (*jsm)->Request("STREAM.NAMES", Json{{"offset", offset}});
    if (!reply.ok()) return reply.error();
    const Json page = reply->value("streams", Json::array());
    // An empty page ends the loop even if the total promises more; otherwise the offset would stop
    // moving and the same request would repeat forever.
    if (!page.is_array() || page.empty()) break;
    for (const Json& name : page) {
      if (name.is_string() && !IsInternalStream(name.get_ref<const std::string&>())) names.push_back(name);
    }
    // Internal names count too, because the offset is a position in the server's list and not in
    // the filtered one.
    offset += static_cast<int64_t>(page.size());
    if (offset >= reply->value("total", int64_t{0})) break;
  }
  std::sort(names.begin(), names.end());
  ListPage<std::string> result;
  result.total = static_cast<int64_t>(names.size());
  // Cut after sorting, so the limit keeps the first names in alphabetical order, and after the
  // total is taken.
  if (limit > 0 && limit < result.total) names.resize(static_cast<size_t>(limit));
  result.items = std::move(names);
  return result;
}

// Sums figures over the streams of a freshly fetched list and picks the top five by bytes,
// messages and consumers. The order of the steps matters: the byte ranking renews the info of its
// streams, and the later rankings and sums read the renewed figures.
base::Result<StreamStats> StreamService::GetStreamStats(const std::string& connection_id) {
  ListQuery query;
  query.refresh = true;
  auto page = GetStreams(connection_id, query);
  if (!page.ok()) {
    log_.Error("Error getting streams", {logging::Err(page.error())});
    return page.error();
  }
  std::vector<StreamHandlePtr> streams = page->items;
  // A missing state or key counts as 0, so a stream with incomplete info sorts last and adds
  // nothing to the sums.
  auto state_number = [](const StreamHandle& s, const char* key) {
    StreamHandle::InfoPtr info = s.Info();
    auto state = info->find("state");
    return state != info->end() && state->is_object() ? state->value(key, int64_t{0}) : int64_t{0};
  };
  // Sorts a copy of the pointers; the handles are the same ones, so SetInfo on a result also
  // changes what `streams` reads.
  auto top_five = [&](const char* key) {
    std::vector<StreamHandlePtr> sorted = streams;
    std::sort(sorted.begin(), sorted.end(),
              [&](const auto& a, const auto& b) { return state_number(*a, key) > state_number(*b, key); });
    if (sorted.size() > 5) sorted.resize(5);
    return sorted;
  };
  StreamStats stats;
  stats.count = streams.size();
  // Not returned on failure: the loop below logs it for each stream, leaves biggest_by_bytes
  // empty, and the rest is still worked out from the list.
  auto jsm = connections_.GetJSMForID(connection_id);
  for (const StreamHandlePtr& s : top_five("bytes")) {
    auto fresh = jsm.ok() ? (*jsm)->Request("STREAM.INFO." + s->name()) : base::Result<Json>(jsm.error());
    if (!fresh.ok()) {
      log_.Error("Error getting stream info", {logging::Err(fresh.error())});
      // Left out of biggest_by_bytes only; the stream still counts in the sums with the figures
      // from the list.
      continue;
    }
    // The ranking was made with the list's figures, while the number stored on the next line is
    // the renewed one.
    s->SetInfo(Adopt(connection_id, std::move(*fresh)));
    stats.biggest_by_bytes.push_back({s->name(), static_cast<uint64_t>(state_number(*s, "bytes"))});
  }
  for (const StreamHandlePtr& s : top_five("messages")) {
    stats.biggest_by_msgs.push_back({s->name(), static_cast<uint64_t>(state_number(*s, "messages"))});
  }
  for (const StreamHandlePtr& s : top_five("consumer_count")) {
    stats.biggest_by_consumers.push_back({s->name(), static_cast<uint64_t>(state_number(*s, "consumer_count"))});
  }
  for (const StreamHandlePtr& s : streams) {
    stats.bytes += static_cast<uint64_t>(state_number(*s, "bytes"));
    stats.messages += static_cast<uint64_t>(state_number(*s, "messages"));
    stats.consumers += state_number(*s, "consumer_count");
    // A stream with another or no storage value adds to neither counter, so file and memory
    // together may be less than count.
    std::string storage = s->Config().value("storage", "");
    if (storage == "file") ++stats.file;
    if (storage == "memory") ++stats.memory;
  }
  return stats;
}

// Up to four attempts with 100 ms between them, so a failing read waits 300 ms in all besides its
// requests.
base::Result<StreamHandlePtr> StreamService::GetStream(const std::string& connection_id, const std::string& name) {
  return LoadWithRetry(connection_id, name, 3, std::chrono::milliseconds(100));
}

// The load that goes before a change: up to three attempts with 300 ms between them, 600 ms of
// waiting at most.
base::Result<StreamHandlePtr> StreamService::LoadStream(const std::string& connection_id, const std::string& name) {
  return LoadWithRetry(connection_id, name, 2, std::chrono::milliseconds(300));
}

std::map<std::string, bool> StreamService::StreamsExist(const std::string& connection_id,
                                                        const std::vector<std::string>& names) {
  // An answer is false for any failed load, be it a missing stream or a lost connection. A missing
  // stream is answered after one request because not_found_is_final is set.
  auto answers = LookUpEach(platform::StartsThreadsWith(env_), names, kExistenceLookupsAtOnce,
                            [&](const std::string& name) {
                              return LoadWithRetry(connection_id, name, 3, std::chrono::milliseconds(100),
                                                   /*not_found_is_final=*/true)
                                  .ok();
                            });
  if (answers.ok()) return std::move(answers).value();
  log_.Error("failed to look up the source streams", {logging::Err(answers.error())});
  // An empty map means that nothing could be looked up, which differs from a name mapped to false.
  return {};
}

// Asks for the stream's info until it succeeds, the attempts run out, the service stops or the
// error is one that waiting will not mend. The result is the last error in the cases that end
// without an answer.
base::Result<StreamHandlePtr> StreamService::LoadWithRetry(const std::string& connection_id, const std::string& name,
                                                           int retries, std::chrono::milliseconds pause,
                                                           bool not_found_is_final) {
  // A name that breaks the rule fails the same way on every attempt.
  if (base::Status bad = CheckStreamName(name); !bad.ok()) return bad.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // Replaced by the first failed attempt; attempt 0 has no pause before it, so with retries of 0
  // or more one request is always made.
  base::Error last("no attempt made");
  for (int attempt = 0; attempt <= retries; ++attempt) {
    // True from WaitFor means that the service is stopping, so the loop ends early with the error
    // of the previous attempt.
    if (attempt > 0 && stop_->WaitFor(pause)) break;
    base::Result<Json> reply = base::Error("unset");
    // An exception from the request uses up one attempt like an error reply, and its text becomes
    // the error returned if no later attempt succeeds.
    try {
      reply = (*jsm)->Request("STREAM.INFO." + name);
    } catch (const std::exception& e) {
      log_.Debug("LoadStream panicked, retrying", {{"panic", e.what()}, {"stream", name}});
      last = base::Error(std::string("LoadStream panicked: ") + e.what());
      continue;
    }
    if (reply.ok()) return std::make_shared<StreamHandle>(Adopt(connection_id, std::move(*reply)));
    // An outage outlasts the pauses: tell it at once.
    if (reply.error().Is(base::ErrorKind::kNotConnected) || reply.error().Is(base::ErrorKind::kConnectionLost)) {
      return reply.error();
    }
    last = reply.error();
    // Without the flag a missing stream is retried like other errors.
    if (not_found_is_final && connection::JetStreamErrorCode(last) == connection::kJsErrStreamNotFound) break;
    log_.Debug("LoadStream failed, retrying", {logging::Err(reply.error()), {"stream", name}});
  }
  return last;
}

// Creates the stream, then checks the configuration the server answered with, since a server that
// does not know a field can accept the request and leave the field out.
base::Result<StreamHandlePtr> StreamService::CreateStream(const std::string& connection_id, const Json& config) {
  log_.Info("Creating stream", {{"connectionID", connection_id}, {"cfg", config}});
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // A configuration that is not an object gives an empty name, which goes through the same check
  // as others before it becomes part of the request subject.
  std::string name = config.is_object() ? config.value("name", "") : "";
  if (base::Status bad = CheckStreamName(name); !bad.ok()) return bad.error();
  auto reply = (*jsm)->Change("STREAM.CREATE." + name, config);
  if (!reply.ok()) return reply.error();
  auto stream = std::make_shared<StreamHandle>(InfoFromReply(std::move(*reply)));
  std::string dropped = DroppedField(config, stream->Config());
  if (!dropped.empty()) {
    // The server made a stream without the asked-for field: take it back
    // so that nothing changed.
    auto removed = (*jsm)->Change("STREAM.DELETE." + name);
    // A failed removal does not replace the main error: it is added to the text, and the stream
    // then still exists.
    std::string cleanup = removed.ok() ? "" : " (and removing the stream failed: " + removed.error().message() + ")";
    return base::Error("the server does not support the stream field " + base::Quote(dropped) +
                       ": the stream was not created" + cleanup);
  }
  LogFieldsTurnedOff(name, config, stream->Config());
  return stream;
}

// Sends a full configuration and checks the answer for dropped fields. `stream` has to hold the
// state from before the update, because its Config() is what gets sent back when a field was
// dropped.
base::Status StreamService::SendUpdate(const connection::JetStreamManager& jsm, const StreamHandle& stream,
                                       const Json& config) {
  auto reply = jsm.Change("STREAM.UPDATE." + stream.name(), config);
  if (!reply.ok()) return reply.error();
  Json answered = InfoFromReply(std::move(*reply));
  // An answer without "config" is compared as an empty object, so the first field asked for with a
  // real value counts as dropped.
  std::string dropped = DroppedField(config, answered.value("config", Json::object()));
  if (dropped.empty()) {
    LogFieldsTurnedOff(stream.name(), config, answered.value("config", Json::object()));
    return base::Ok();
  }
  // Put the stream back as it was before reporting the refusal.
  auto restored = jsm.Change("STREAM.UPDATE." + stream.name(), stream.Config());
  std::string cleanup =
      restored.ok() ? "" : " (and restoring the previous configuration failed: " + restored.error().message() + ")";
  return base::Error("the server does not support the stream field " + base::Quote(dropped) +
                     ": the stream was not updated" + cleanup);
}

// Only logs: the change stands, unlike a dropped field, which makes the callers undo it.
void StreamService::LogFieldsTurnedOff(const std::string& stream, const Json& requested, const Json& answered) const {
  std::vector<std::string> off = FieldsTurnedOff(requested, answered);
  if (off.empty()) return;
  log_.Info("The server turned stream settings off by its own rules", {{"stream", stream}, {"fields", off}});
}

base::Status StreamService::UpdateStream(const std::string& connection_id, const std::string& name,
                                         const Json& update) {
  auto stream = LoadStream(connection_id, name);
  if (!stream.ok()) return stream.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // The merge starts from the stored configuration, so fields outside the governed keys reach the
  // server unchanged.
  return SendUpdate(**jsm, **stream, MergeGovernedKeys((*stream)->Config(), update));
}

base::Status StreamService::SealStream(const std::string& connection_id, const std::string& name) {
  auto stream = LoadStream(connection_id, name);
  if (!stream.ok()) return stream.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // The whole configuration goes back with one switch changed, as an update carries a full
  // configuration and not a difference. NATS does not let a sealed stream be opened again.
  Json config = (*stream)->Config();
  config["sealed"] = true;
  return SendUpdate(**jsm, **stream, config);
}

base::Status StreamService::PurgeStream(const std::string& connection_id, const std::string& name,
                                        const PurgeOptions& options) {
  auto stream = LoadStream(connection_id, name);
  if (!stream.ok()) return stream.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // Starts as an object so that a purge without options sends {} and not null; such a purge covers
  // the whole stream.
  Json request = Json::object();
  if (!options.filter.empty()) request["filter"] = options.filter;
  // Tested for presence and not for value, so a sequence or keep of 0 is still sent.
  if (options.sequence) request["seq"] = *options.sequence;
  if (options.keep) request["keep"] = *options.keep;
  auto reply = (*jsm)->Change("STREAM.PURGE." + (*stream)->name(), request);
  if (!reply.ok()) return reply.error();
  // A reply without an error can still lack success, so both are checked.
  if (!Succeeded(*reply)) return base::Error("unknown failure");
  return base::Ok();
}

base::Status StreamService::StepDownStreamLeader(const std::string& connection_id, const std::string& name) {
  auto stream = LoadStream(connection_id, name);
  if (!stream.ok()) return stream.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  // The loaded handle's name is used, and no body is needed for this request.
  auto reply = (*jsm)->Change("STREAM.LEADER.STEPDOWN." + (*stream)->name());
  if (!reply.ok()) return reply.error();
  if (!Succeeded(*reply)) return base::Error("unknown error while requesting leader step down");
  return base::Ok();
}

base::Status StreamService::DeleteStream(const std::string& connection_id, const std::string& name) {
  // A stream that cannot be loaded ends here with the load's error, and no delete is sent.
  auto stream = LoadStream(connection_id, name);
  if (!stream.ok()) return stream.error();
  auto jsm = connections_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto reply = (*jsm)->Change("STREAM.DELETE." + (*stream)->name());
  if (!reply.ok()) return reply.error();
  if (!Succeeded(*reply)) return base::Error("unknown failure");
  return base::Ok();
}

// Governed keys come from the update alone, other keys from the stored configuration alone. With a
// and b governed, stored {a: 1, b: 2, x: 9} and update {a: 5, x: 0} give {a: 5, x: 9}.
Json MergeGovernedKeys(const Json& stored, const Json& update) {
  Json merged = stored.is_object() ? stored : Json::object();
  for (const std::string& key : GovernedConfigKeys()) {
    auto it = update.find(key);
    if (it != update.end()) {
      merged[key] = *it;
    } else {
      // Absence in the update means removal, so callers have to pass every governed key they want
      // to keep.
      merged.erase(key);
    }
  }
  return merged;
}

// Values that ask for a server's default, which older servers need not echo.
bool IsDefaultSetting(const std::string& key, const Json& value) {
  // Asking for compression "none" and getting no compression field back is therefore not a dropped
  // field.
  return (key == "compression" && value == "none") || (key == "persist_mode" && value == "default");
}

// A switch the server echoes as off is one it knows and turned off by its own
// rules (nats-server turns mirror_direct off when the origin stream does not
// allow direct gets): that is the server's decision, not a missing feature.
bool TurnedOffByServer(const Json& value, const Json& got) {
  // Only true turned into false counts; a switch missing from the answer does not, and
  // DroppedField reports that one.
  return value.is_boolean() && got.is_boolean() && value.get<bool>() && !got.get<bool>();
}

// A field the server leaves out by its own rules: a clustered server drops a
// mirror's duplicate window, since a mirror detects no duplicates of its own.
bool LeftOutByServer(const std::string& key, const Json& requested) {
  if (key != "duplicate_window") return false;
  auto mirror = requested.find("mirror");
  // The mirror has to be set in the request itself: a mirror of null or {} does not excuse a
  // missing duplicate_window.
  return mirror != requested.end() && !IsEmptyValue(*mirror);
}

// Returns the path of the first field that was asked for with a real value and is missing or empty
// in the answer, or "" when there is none. A value the server changed to another one that is not
// empty is not reported. If subject_transform is answered without its requested src, the result is
// "subject_transform.src".
std::string DroppedField(const Json& requested, const Json& answered) {
  if (!requested.is_object()) return "";
  for (const auto& [key, value] : requested.items()) {
    if (IsEmptyValue(value) || IsDefaultSetting(key, value)) continue;
    auto got = answered.is_object() ? answered.find(key) : answered.end();
    // Has to come before the next test: false is an empty value, so a switch turned off by the
    // server would otherwise be reported as dropped and the change undone.
    if (got != answered.end() && TurnedOffByServer(value, *got)) continue;
    if (got == answered.end() || IsEmptyValue(*got)) {
      if (LeftOutByServer(key, requested)) continue;
      return key;
    }
    // Recursion finds a loss inside an object that is itself still present.
    if (value.is_object() && got->is_object()) {
      std::string inner = DroppedField(value, *got);
      if (!inner.empty()) return key + "." + inner;
    }
    // Sources are paired by position, up to the shorter list. If the second source loses its
    // external settings, the path is "sources[1].external". Other arrays are only checked for
    // being empty.
    if (value.is_array() && got->is_array() && key == "sources") {
      for (size_t i = 0; i < value.size() && i < got->size(); ++i) {
        std::string inner = DroppedField(value[i], (*got)[i]);
        if (!inner.empty()) return key + "[" + std::to_string(i) + "]." + inner;
      }
    }
  }
  return "";
}

// Lists the top-level fields that DroppedField lets pass because the server decided them, so that
// they can be logged. A mirror_direct requested as true and answered as false gives
// ["mirror_direct"].
std::vector<std::string> FieldsTurnedOff(const Json& requested, const Json& answered) {
  std::vector<std::string> off;
  if (!requested.is_object() || !answered.is_object()) return off;
  for (const auto& [key, value] : requested.items()) {
    auto got = answered.find(key);
    // Also true for a switch answered as false, which the first branch below takes, so a key is
    // added once at most.
    const bool left_out = got == answered.end() || IsEmptyValue(*got);
    if (got != answered.end() && TurnedOffByServer(value, *got)) {
      off.push_back(key);
    } else if (left_out && !IsEmptyValue(value) && LeftOutByServer(key, requested)) {
      off.push_back(key);
    }
  }
  return off;
}

}  // namespace zorv::stream
