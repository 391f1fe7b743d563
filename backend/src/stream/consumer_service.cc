/*
 * Turns consumer operations into JetStream API requests on the caller's connection and reads the
 * JSON replies into handles or statuses. An operation usually checks the names, fetches the
 * connection's manager, sends its requests and returns at the first error. Create and update share
 * one server request and guard it twice against fields an older server would drop: the version is
 * checked before sending, and the answered configuration is compared afterwards, with an attempt
 * to undo the change when a field is gone. The service keeps no consumers between calls, so an
 * operation works from what the server reports at that moment.
 */
#include "stream/consumer_service.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/json_members.h"
#include "base/rfc3339.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "stream/subject_token_names.h"

namespace zorv::stream {
namespace {

using Clock = std::chrono::steady_clock;

// The wait before the second attempt of GetStreamConsumer. List retries use the configurable
// ConsumerListRetry instead.
constexpr auto kLoadConsumerPause = std::chrono::milliseconds(300);

// since holds major, minor and patch. std::array compares element by element, so {2, 9, 10} sorts
// before {2, 10, 0}, which a comparison of the version texts would get wrong.
struct NewerField {
  const char* key;
  std::array<int, 3> since;
};

// Consumer fields newer servers know, with the version that brought them.
constexpr NewerField kNewerConsumerFields[] = {
    {"filter_subjects", {2, 10, 0}}, {"metadata", {2, 10, 0}},      {"pause_until", {2, 11, 0}},
    {"priority_groups", {2, 11, 0}}, {"priority_policy", {2, 11, 0}}, {"priority_timeout", {2, 11, 0}},
};

// Decides whether a field carries a value worth protecting. Missing, null, false, zero and empty
// values all count as unset, so a server that leaves an empty field out of its answer is not taken
// to have dropped it: {"metadata": {}} is unset, {"metadata": {"a": "1"}} is set.
bool IsSet(const WireJson& config, const char* key) {
  if (!config.is_object()) return false;
  auto it = config.find(key);
  if (it == config.end() || it->is_null()) return false;
  // empty() looks at the elements of arrays and objects, while a JSON string is a single value to
  // it, so the empty string needs its own comparison.
  if (it->is_string() || it->is_array() || it->is_object()) return !it->empty() && *it != "";
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return *it != 0;
  return true;
}

// Reads the three leading numbers and ignores what follows, so "2.10.0-beta.1" gives {2, 10, 0}. A
// text with fewer numbers, such as "2.10", gives nullopt, which the caller treats as an unknown
// version.
std::optional<std::array<int, 3>> ParseVersion(const std::string& version) {
  std::array<int, 3> parts{};
  if (std::sscanf(version.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]) != 3) return std::nullopt;
  return parts;
}

std::string VersionText(const std::array<int, 3>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

// Waits for the pause unless ctx ends first; false when it ended.
bool Pause(const base::ContextPtr& ctx, Clock::duration pause) {
  // Without a context nothing can end the wait early, so callers may use ctx->Err() after a false
  // result without a null check.
  if (!ctx) {
    std::this_thread::sleep_for(pause);
    return true;
  }
  // WaitFor answers true when the context ended during the wait, hence the negation.
  return !ctx->WaitFor(pause);
}

// The names become parts of a dot-separated subject, so operations that take a consumer name from
// their caller run CheckConsumerName on it first. This only reads; requests that alter something
// go through Change.
base::Result<WireJson> RequestConsumerInfo(const connection::JetStreamManager& jsm, const std::string& stream,
                                           const std::string& consumer) {
  return jsm.Request("CONSUMER.INFO." + stream + "." + consumer);
}

// Works for an info reply, a create reply and one entry of a list page, since all three carry
// "name" and "config" at the top level. The name is the one the server reports, which matters for
// a consumer created without one.
ConsumerHandle HandleFromInfo(const connection::JetStreamManagerPtr& jsm, const std::string& stream,
                              const WireJson& info) {
  ConsumerHandle handle;
  handle.jsm = jsm;
  handle.stream = stream;
  handle.name = base::StringMember(info, "name");
  auto config = info.find("config");
  // A missing or malformed configuration becomes an empty object rather than null, so callers can
  // look up and set members without checking first.
  handle.config = config != info.end() && config->is_object() ? *config : WireJson::object();
  return handle;
}

// The server's create request: under the consumer's name when it has one.
// action is "create" or "update"; servers before 2.10 ignore it.
base::Result<WireJson> SendCreate(const connection::JetStreamManager& jsm, const std::string& stream,
                                  const WireJson& config, const char* action) {
  const std::string name = ConsumerNameOf(config);
  // For stream ORDERS, a consumer named w1 gives "CONSUMER.CREATE.ORDERS.w1", and a configuration
  // without a name gives "CONSUMER.CREATE.ORDERS", which leaves the naming to the server.
  const std::string subject = name.empty() ? "CONSUMER.CREATE." + stream : "CONSUMER.CREATE." + stream + "." + name;
  WireJson body = {{"stream_name", stream}, {"config", config}, {"action", action}};
  return jsm.Change(subject, body);
}

// Create and update call this before sending, so a field that is too new for the server fails
// while nothing has changed yet.
base::Status CheckServerSupports(const connection::JetStreamManager& jsm, const WireJson& config) {
  auto server = jsm.connection()->ConnectedServerInfo();
  if (!server.ok()) return base::Ok();  // the answer is checked instead
  return CheckConsumerFieldsSupported(config, server->version);
}

// The names of an update must be those of the consumer it changes; empty
// ones are filled in from it.
base::Status TakeNamesOfExisting(const WireJson& existing, const std::string& consumer, WireJson& config) {
  // Empty for a consumer that is not durable. Any durable_name given in the update is then
  // refused, as an update cannot make the consumer durable.
  const std::string durable = base::StringMember(existing, "durable_name");
  for (const char* key : {"name", "durable_name"}) {
    const std::string given = base::StringMember(config, key);
    // The string_view makes this compare the text of key instead of two pointers.
    const std::string expected = key == std::string_view("durable_name") ? durable : consumer;
    if (!given.empty() && given != expected) {
      return base::Error(std::string("the update names ") + key + " " + base::Quote(given) + " but consumer " +
                         base::Quote(consumer) + (expected.empty() ? " has none" : " has " + base::Quote(expected)) +
                         "; a consumer cannot be renamed");
    }
  }
  // Written only after both names have passed, so a mismatch leaves config untouched. SendCreate
  // builds its subject from the name, so an update that omits it still reaches the existing
  // consumer.
  config["name"] = consumer;
  if (!durable.empty()) config["durable_name"] = durable;
  return base::Ok();
}

// Servers before 2.11 have no pause request and leave it unanswered.
base::Error PauseRequestError(const base::Error& error) {
  // Only a timeout can mean that the server does not know the request; other errors are passed on
  // without the version hint.
  if (!error.Is(base::ErrorKind::kTimeout)) return error;
  return base::Error::Wrap("no answer to the pause request (pausing consumers needs nats-server 2.11 or newer)",
                           error);
}

base::Error DroppedFieldError(const std::string& field) {
  return base::Error("the server ignored the consumer field " + base::Quote(field) +
                     "; it needs a newer server");
}

}  // namespace

base::Status CheckConsumerFieldsSupported(const WireJson& config, const std::string& server_version) {
  const auto version = ParseVersion(server_version);
  // An unreadable version lets the request through. Create and update still compare the server's
  // answer afterwards.
  if (!version) return base::Ok();
  for (const NewerField& field : kNewerConsumerFields) {
    // With server 2.10.4, a set filter_subjects passes because {2, 10, 4} is not below {2, 10, 0},
    // while a set pause_until is refused because it is below {2, 11, 0}.
    if (IsSet(config, field.key) && *version < field.since) {
      return base::Error("the server (version " + server_version + ") does not support the consumer field " +
                         base::Quote(field.key) + " (needs " + VersionText(field.since) + " or newer)");
    }
  }
  return base::Ok();
}

// Looks only at the fields of kNewerConsumerFields and only at whether they are set, not at their
// values. A server that answers with a normalised value therefore does not count as having dropped
// the field.
std::string DroppedConsumerField(const WireJson& requested, const WireJson& answered) {
  for (const NewerField& field : kNewerConsumerFields) {
    if (IsSet(requested, field.key) && !IsSet(answered, field.key)) return field.key;
  }
  return "";
}

// manager is kept by reference and must outlive the service. own_consumers may be null, in which
// case lists leave nothing out.
ConsumerService::ConsumerService(connection::ActiveConnectionManager& manager, StreamLoader load_stream,
                                 logging::Logger log, ConsumerListRetry list_retry,
                                 std::shared_ptr<const OwnConsumers> own_consumers)
    : manager_(manager),
      load_stream_(std::move(load_stream)),
      log_(std::move(log)),
      list_retry_(list_retry),
      own_consumers_(std::move(own_consumers)) {}

base::Result<connection::JetStreamManagerPtr> ConsumerService::Manager(const std::string& connection_id) const {
  return manager_.GetJSMForID(connection_id);
}

// Each attempt reads the whole list page by page from offset 0. A failed page discards what the
// attempt gathered, so the caller gets the result of one complete attempt or an error, never a
// part of the list.
base::Result<std::vector<ConsumerHandle>> ConsumerService::GetStreamConsumers(const base::ContextPtr& ctx,
                                                                              const std::string& connection_id,
                                                                              const std::string& stream) {
  log_.Info("GetStreamConsumers called", {{"connectionID", connection_id}, {"streamName", stream}});
  // Loaded once, before the retry loop: a stream that cannot be loaded fails here without using
  // the list budget, which starts only at the deadline below.
  if (base::Status failed = load_stream_(connection_id, stream).status(); !failed.ok()) {
    log_.Error("failed to load stream", {logging::Err(failed.error())});
    return failed.error();
  }
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) {
    log_.Error("failed to create JSM manager", {logging::Err(jsm.error())});
    return jsm.error();
  }
  const auto deadline = Clock::now() + list_retry_.budget;
  for (;;) {
    // Declared inside the loop so that a new attempt starts empty; otherwise consumers from an
    // earlier, failed attempt would appear twice.
    std::vector<ConsumerHandle> handles;
    base::Status failed;
    for (uint64_t offset = 0;;) {
      auto page = (*jsm)->Request("CONSUMER.LIST." + stream, WireJson{{"offset", offset}});
      if (!page.ok()) {
        failed = page.error();
        break;
      }
      auto consumers = page->find("consumers");
      // A page without consumers ends the attempt successfully. A stream with none thus gives an
      // empty list, and a total larger than what the server delivers cannot keep the loop running.
      if (consumers == page->end() || !consumers->is_array() || consumers->empty()) break;
      for (const WireJson& info : *consumers) {
        ConsumerHandle handle = HandleFromInfo(*jsm, stream, info);
        if (own_consumers_ && own_consumers_->Has(connection_id, stream, handle.name)) continue;
        handles.push_back(std::move(handle));
      }
      // Counts the whole page, including own consumers skipped above, because the server's offset
      // counts them too. With a total of 5 and pages of 2, offsets 0, 2 and 4 are requested, and
      // then 5 >= 5 ends the loop.
      offset += consumers->size();
      auto total = page->find("total");
      if (total == page->end() || !total->is_number() || offset >= total->get<uint64_t>()) break;
    }
    if (failed.ok()) {
      std::sort(handles.begin(), handles.end(),
                [](const ConsumerHandle& a, const ConsumerHandle& b) { return a.name < b.name; });
      log_.Info("successfully fetched consumers", {{"consumerCount", handles.size()}});
      return handles;
    }
    const auto now = Clock::now();
    // Checked after an attempt, so at least one is made even with a budget of zero.
    if (now >= deadline) {
      log_.Error("failed to get consumers after retries", {logging::Err(failed.error())});
      return failed.error();
    }
    log_.Info("retrying to load consumers", {logging::Err(failed.error())});
    // The pause is cut to the time left: with 20 ms remaining and a pause of 50 ms it waits 20 ms,
    // and one last attempt follows.
    if (!Pause(ctx, std::min<Clock::duration>(list_retry_.pause, deadline - now))) {
      return base::Error(ctx->Err());
    }
  }
}

base::Result<ConsumerHandle> ConsumerService::GetStreamConsumer(const base::ContextPtr& ctx,
                                                                const std::string& connection_id,
                                                                const std::string& stream,
                                                                const std::string& consumer) {
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid.error();
  if (base::Status failed = load_stream_(connection_id, stream).status(); !failed.ok()) return failed.error();
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto info = RequestConsumerInfo(**jsm, stream, consumer);
  if (!info.ok()) {
    // Any failure leads to the second attempt, so a consumer that does not exist is reported only
    // after the pause. The error returned is that of the second attempt.
    if (!Pause(ctx, kLoadConsumerPause)) return base::Error(ctx->Err());
    info = RequestConsumerInfo(**jsm, stream, consumer);
  }
  if (!info.ok()) return info.error();
  return HandleFromInfo(*jsm, stream, *info);
}

base::Result<ConsumerHandle> ConsumerService::CreateStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                                   const std::string& connection_id,
                                                                   const std::string& stream, WireJson config) {
  const std::string name = ConsumerNameOf(config);
  log_.Info("Creating consumer", {{"connectionID", connection_id}, {"streamName", stream}, {"consumerName", name}});
  if (base::Status invalid = CheckStreamName(stream); !invalid.ok()) return invalid.error();
  // An empty name is allowed here and means that the server chooses one.
  if (!name.empty()) {
    if (base::Status invalid = CheckConsumerName(stream, name); !invalid.ok()) return invalid.error();
  }
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  if (base::Status unsupported = CheckServerSupports(**jsm, config); !unsupported.ok()) {
    return unsupported.error();
  }
  // Whether it existed decides what a dropped field undoes.
  const bool existed = !name.empty() && RequestConsumerInfo(**jsm, stream, name).ok();
  auto created = SendCreate(**jsm, stream, config, "create");
  if (!created.ok()) return created.error();
  ConsumerHandle handle = HandleFromInfo(*jsm, stream, *created);
  if (std::string dropped = DroppedConsumerField(config, handle.config); !dropped.empty()) {
    // A consumer that was there before the request must not be deleted as an undo, so only a newly
    // made one is removed. handle.name is used because the requested name may be empty. A failed
    // removal is only logged, and the caller still learns which field was dropped.
    if (!existed) {
      if (auto undone = (*jsm)->Change("CONSUMER.DELETE." + stream + "." + handle.name); !undone.ok()) {
        log_.Error("failed to delete the consumer the server created without a field",
                   {logging::Err(undone.error()), {"consumerName", handle.name}});
      }
    }
    return DroppedFieldError(dropped);
  }
  return handle;
}

base::Status ConsumerService::UpdateStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                   const std::string& connection_id, const std::string& stream,
                                                   const std::string& consumer, WireJson config) {
  log_.Info("Updating consumer", {{"connectionID", connection_id}, {"streamName", stream}, {"consumerName", consumer}});
  if (base::Status invalid = CheckStreamName(stream); !invalid.ok()) return invalid;
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid;
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto existing = RequestConsumerInfo(**jsm, stream, consumer);
  if (!existing.ok()) return existing.error();
  // A copy kept apart from config, which the next steps modify; it is also what gets sent back if
  // the server drops a field.
  const WireJson original = HandleFromInfo(*jsm, stream, *existing).config;
  if (base::Status mismatch = TakeNamesOfExisting(original, consumer, config); !mismatch.ok()) return mismatch;
  // Has to come before the support check and the comparison with the answer, so that both see the
  // configuration that is really sent.
  KeepFieldsTheViewLacks(original, config);
  if (base::Status unsupported = CheckServerSupports(**jsm, config); !unsupported.ok()) return unsupported;
  auto updated = SendCreate(**jsm, stream, config, "update");
  if (!updated.ok()) return base::Error::Wrap("failed to update consumer", updated.error());
  const WireJson answered = HandleFromInfo(*jsm, stream, *updated).config;
  // The server has already applied the update at this point, so returning the error alone would
  // leave the consumer changed. If the restore fails too, that is logged and the dropped field is
  // still the error returned.
  if (std::string dropped = DroppedConsumerField(config, answered); !dropped.empty()) {
    // Put the previous configuration back, so that the failed update
    // changed nothing.
    if (auto restored = SendCreate(**jsm, stream, original, "update"); !restored.ok()) {
      log_.Error("failed to restore the consumer's configuration",
                 {logging::Err(restored.error()), {"consumerName", consumer}});
    }
    return DroppedFieldError(dropped);
  }
  return base::Ok();
}

base::Result<ConsumerHandle> ConsumerService::DuplicateStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                                      const std::string& connection_id,
                                                                      const std::string& stream,
                                                                      const std::string& consumer,
                                                                      const std::string& new_name) {
  log_.Info("Duplicating consumer", {{"originalConsumer", consumer}, {"newConsumer", new_name}});
  if (base::Status invalid = CheckStreamName(stream); !invalid.ok()) return invalid.error();
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid.error();
  if (base::Status invalid = CheckConsumerName(stream, new_name); !invalid.ok()) return invalid.error();
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  auto source = RequestConsumerInfo(**jsm, stream, consumer);
  if (!source.ok()) return source.error();
  WireJson config = HandleFromInfo(*jsm, stream, *source).config;
  // Both names are set, so the copy is durable even when its source is not, and no name of the
  // source remains in the request.
  config["durable_name"] = new_name;
  config["name"] = new_name;
  config.erase("pause_until");
  auto created = SendCreate(**jsm, stream, config, "create");
  if (!created.ok()) return created.error();
  return HandleFromInfo(*jsm, stream, *created);
}

base::Status ConsumerService::DeleteStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                   const std::string& connection_id, const std::string& stream,
                                                   const std::string& consumer) {
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid;
  if (base::Status failed = load_stream_(connection_id, stream).status(); !failed.ok()) return failed;
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  // Only success or failure is taken from the reply; its body is not read.
  auto deleted = (*jsm)->Change("CONSUMER.DELETE." + stream + "." + consumer);
  return deleted.status();
}

base::Status ConsumerService::PauseStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                  const std::string& connection_id, const std::string& stream,
                                                  const std::string& consumer,
                                                  std::optional<std::chrono::system_clock::time_point> until) {
  if (base::Status invalid = CheckStreamName(stream); !invalid.ok()) return invalid;
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid;
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  // Asking for the consumer first reports a missing one with its own error. It also means that a
  // later timeout concerns the pause request itself, which PauseRequestError relies on for its
  // hint.
  if (auto loaded = RequestConsumerInfo(**jsm, stream, consumer); !loaded.ok()) return loaded.error();
  const std::string until_text =
      until ? base::FormatRfc3339(*until, base::TimeZone::kUtc) : std::string("0001-01-01T00:00:00Z");
  auto reply = (*jsm)->Change("CONSUMER.PAUSE." + stream + "." + consumer, WireJson{{"pause_until", until_text}});
  if (!reply.ok()) return PauseRequestError(reply.error());
  auto paused = reply->find("paused");
  // The server is expected to report a pause only when the end lies ahead. For an end one hour
  // ago, or for none, a reply of "paused": false is correct and counts as success.
  const bool in_future = until && *until > std::chrono::system_clock::now();
  if (in_future && (paused == reply->end() || !paused->is_boolean() || !paused->get<bool>())) {
    return base::Error("the server did not pause consumer " + base::Quote(consumer));
  }
  return base::Ok();
}

base::Status ConsumerService::ResumeStreamConsumer(const base::ContextPtr& /*ctx*/,
                                                   const std::string& connection_id, const std::string& stream,
                                                   const std::string& consumer) {
  log_.Info("Resuming consumer", {{"connectionID", connection_id}, {"streamName", stream}, {"consumerName", consumer}});
  if (base::Status invalid = CheckStreamName(stream); !invalid.ok()) return invalid;
  if (base::Status invalid = CheckConsumerName(stream, consumer); !invalid.ok()) return invalid;
  auto jsm = Manager(connection_id);
  if (!jsm.ok()) return jsm.error();
  if (auto loaded = RequestConsumerInfo(**jsm, stream, consumer); !loaded.ok()) return loaded.error();
  // An empty object carries no pause_until, which the server takes as lifting the pause.
  auto reply = (*jsm)->Change("CONSUMER.PAUSE." + stream + "." + consumer, WireJson::object());
  if (!reply.ok()) return PauseRequestError(reply.error());
  auto paused = reply->find("paused");
  // Fails only when the reply says the consumer is still paused. A missing "paused" counts as
  // resumed here, whereas PauseStreamConsumer treats it as a failure when the end is in the
  // future.
  if (paused != reply->end() && paused->is_boolean() && paused->get<bool>()) {
    return base::Error("the server did not resume consumer " + base::Quote(consumer));
  }
  return base::Ok();
}

base::Result<WireJson> ConsumerService::CreateStreamConsumerDryRun(const base::ContextPtr& /*ctx*/,
                                                                   const std::string& connection_id,
                                                                   const std::string& stream, WireJson config) {
  log_.Info("Consumer creation dry run");
  if (base::Status failed = load_stream_(connection_id, stream).status(); !failed.ok()) {
    return base::Error::Wrap("failed to load stream for dry run", failed.error());
  }
  // A missing policy and "none" both become "explicit", while "all" is kept. Together with the
  // replica default below, {"ack_policy": "none"} comes back as {"ack_policy": "explicit",
  // "num_replicas": 1}.
  if (base::StringMember(config, "ack_policy").empty() || base::StringMember(config, "ack_policy") == "none") {
    config["ack_policy"] = "explicit";
  }
  auto replicas = config.find("num_replicas");
  // is_number is tested before the comparison, so a value of another type is replaced by 1 as
  // well.
  if (replicas == config.end() || !replicas->is_number() || *replicas == 0) config["num_replicas"] = 1;
  return config;
}

base::Result<ConsumerUpdateDryRun> ConsumerService::UpdateStreamConsumerDryRun(const base::ContextPtr& ctx,
                                                                               const std::string& connection_id,
                                                                               const std::string& stream,
                                                                               const std::string& consumer,
                                                                               const WireJson& config) {
  log_.Info("Consumer update dry run");
  auto current = GetStreamConsumer(ctx, connection_id, stream, consumer);
  if (!current.ok()) return base::Error::Wrap("failed to get consumer for dry run", current.error());
  // Both start as the current configuration and only merged_config is edited, so fields outside
  // the taken list, such as ack_policy, keep their current values.
  ConsumerUpdateDryRun result{current->config, current->config};
  std::vector<const char*> taken = {"description", "name",          "ack_wait",    "filter_subject",
                                    "filter_subjects", "max_ack_pending", "max_deliver", "backoff",
                                    "sample_freq", "inactive_threshold", "num_replicas", "metadata"};
  // The mode comes from the current configuration, not from the request. Fields of the other mode
  // in the request are ignored, and a deliver_subject there cannot switch the mode.
  const bool push = !base::StringMember(current->config, "deliver_subject").empty();
  const std::vector<const char*> by_mode =
      push ? std::vector<const char*>{"rate_limit_bps", "flow_control", "idle_heartbeat"}
           : std::vector<const char*>{"max_waiting", "max_batch", "max_expires", "max_bytes"};
  taken.insert(taken.end(), by_mode.begin(), by_mode.end());
  // A request value replaces the current one even when it is empty.
  for (const char* key : taken) {
    auto value = config.find(key);
    if (value != config.end()) {
      result.merged_config[key] = *value;
    } else {
      // A taken field that the request leaves out is removed, not kept. With a current description
      // "a" and max_deliver 5, the request {"description": ""} gives an empty description and no
      // max_deliver.
      result.merged_config.erase(key);
    }
  }
  return result;
}

// Combines the configuration stored in the handle with a newly requested info reply, so the
// configuration shown is the one from loading time. handle.jsm is dereferenced and must be set, as
// HandleFromInfo does.
base::Result<ViewJson> ConsumerService::ConsumerView(const ConsumerHandle& handle) const {
  auto info = RequestConsumerInfo(*handle.jsm, handle.stream, handle.name);
  if (!info.ok()) return info.error();
  return ConsumerToDTO(handle.config, *info);
}

}  // namespace zorv::stream
