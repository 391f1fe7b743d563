// MessageService: construction, shared helpers, keyed lookups, deletion and
// subject counts.
#include <unordered_map>

#include "base/ascii.h"
#include "base/bounded_run.h"
#include "base/mutex.h"
#include "connection/jsm.h"
#include "langutil/language.h"
#include "platform/thread_starter.h"
#include "stream/message_service.h"
#include "stream/transform_stream.h"

namespace zorv::stream {
namespace {

constexpr size_t kLookupWorkers = 10;
constexpr size_t kDeleteWorkers = 10;

// Looks each distinct key up once and puts its result at every position
// the key was asked at.
template <typename LookUp>
std::vector<MessageLookupResult> InRequestOrder(platform::Env& env, const std::vector<std::string>& keys,
                                                const LookUp& look_up) {
  // For the keys a, b, a the distinct list is a, b with the indexes 0 and 1, and the answer is
  // built from found[0], found[1], found[0].
  std::vector<std::string> distinct;
  std::unordered_map<std::string, size_t> index_of;
  for (const std::string& key : keys) {
    if (index_of.emplace(key, distinct.size()).second) distinct.push_back(key);
  }
  // Sized before the workers start, so that each writes its own slot without a lock and no slot
  // moves.
  std::vector<MessageLookupResult> found(distinct.size());
  // Chars rather than bools: vector<bool> packs its elements into shared bytes, and workers
  // setting neighbouring flags would race.
  std::vector<char> looked_up(distinct.size(), 0);
  base::Status ran = base::RunBounded(platform::StartsThreadsWith(env), distinct.size(), kLookupWorkers,
                                      [&](size_t i) {
                                        found[i] = look_up(distinct[i]);
                                        looked_up[i] = 1;
                                      });
  // A key whose lookup failed without a result is answered with why.
  for (size_t i = 0; !ran.ok() && i < distinct.size(); ++i) {
    if (!looked_up[i]) found[i] = MessageLookupResult{distinct[i], std::nullopt, ran.error().message()};
  }
  std::vector<MessageLookupResult> ordered;
  ordered.reserve(keys.size());
  // Copies instead of moving, because a repeated key needs the same result again at a later
  // position.
  for (const std::string& key : keys) ordered.push_back(found[index_of[key]]);
  return ordered;
}

}  // namespace

// root_ctx goes only to the detached fetches, which may outlive the request that began them.
// Lookups and history run under the context their caller passes.
MessageService::MessageService(platform::Env& env, const base::ContextPtr& root_ctx,
                               connection::ActiveConnectionManager& manager, StreamLoader load_stream,
                               std::shared_ptr<const StreamSettingsService> settings,
                               globalsettings::Service global_settings, logging::Logger log,
                               std::shared_ptr<OwnConsumers> own_consumers)
    : env_(env),
      manager_(manager),
      load_stream_(std::move(load_stream)),
      settings_(std::move(settings)),
      global_settings_(std::move(global_settings)),
      log_(std::move(log)),
      own_consumers_(std::move(own_consumers)),
      detached_fetches_(env, root_ctx) {}

// Loading the stream serves as a check: its value is not used, but a failure is returned before
// the connection is asked for.
base::Result<StreamReader> MessageService::Reader(const std::string& connection_id, const std::string& stream) {
  auto loaded = load_stream_(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  auto jsm = manager_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  return StreamReader(*jsm, stream);
}

base::Result<MessageService::Transform> MessageService::OpenTransform(const base::ContextPtr& ctx,
                                                                      const std::string& connection_id,
                                                                      const std::string& stream) {
  auto merged = settings_->MergedTransformationSettings(connection_id, stream);
  if (!merged.ok()) return base::Error::Wrap("failed to get transform settings", merged.error());
  auto transformer = MakeStreamTransformer(env_, ctx, *merged, global_settings_, log_);
  if (!transformer.ok()) return base::Error::Wrap("message transform settings are wrong", transformer.error());
  // The settings are moved out only now, since MakeStreamTransformer above still reads them. Both
  // travel together because Prepare needs the pair.
  return Transform{std::move(*merged), std::move(*transformer)};
}

// Changes the message in place. A failed transformation does not fail the call: the error is kept
// in transform_error for the reader of the message, and the data is whatever the transformation
// handed back.
void MessageService::Prepare(StreamMessage& message, bool in_list, Transform& transform,
                             const std::string& stream) const {
  TransformedData result = TransformMessageData(transform.transformer.get(), in_list, transform.merged,
                                                message.data, message.subject, stream);
  message.data = std::move(result.data);
  message.transformed = result.transformed;
  if (!result.error.ok()) {
    message.transform_error = result.error.error().message();
    log_.Info("message transformation error", {logging::Err(result.error.error()), {"stream", stream}});
  }
  // Has to follow the assignment of the data above, so that the language is that of the text shown
  // and not of the raw payload.
  message.language = std::string(langutil::DetectLanguage(message.data));
}

void MessageService::PrepareList(std::vector<StreamMessage>& messages, Transform& transform,
                                 const std::string& stream) const {
  // Each transformation is a process of its own; one after the other, a page
  // of them could outlast the request on a busy machine.
  constexpr size_t kTransformsAtOnce = 8;
  const bool transforms = transform.transformer && transform.merged.transform_in_lists;
  // Without a transformation in lists no processes are started, and the messages are prepared one
  // at a time.
  const size_t at_once = transforms ? kTransformsAtOnce : 1;
  // Up to eight Prepare calls use the same transform at once, so neither it nor Prepare may gain
  // state that is changed without a lock. Each call writes only to its own message.
  base::Status ran = base::RunBounded(platform::StartsThreadsWith(env_), messages.size(), at_once, [&](size_t i) {
    messages[i].zone = base::TimeZone::kLocal;
    Prepare(messages[i], true, transform, stream);
  });
  // The caller gets no status: a failure is only logged, and the list is still answered.
  if (!ran.ok()) log_.Error("failed to prepare the messages", {logging::Err(ran.error()), {"stream", stream}});
}

base::Result<StreamMessage> MessageService::LastMessageForSubject(const base::ContextPtr& ctx,
                                                                  const std::string& connection_id,
                                                                  const std::string& stream,
                                                                  const std::string& subject) {
  auto reader = Reader(connection_id, stream);
  if (!reader.ok()) return reader.error();
  auto message = reader->LastForSubject(subject);
  if (!message.ok()) return message.error();
  // Opened after the message has been read, so that a failed read costs no transformer.
  auto transform = OpenTransform(ctx, connection_id, stream);
  if (!transform.ok()) return transform.error();
  Prepare(*message, false, *transform, stream);
  return std::move(*message);
}

// There are three outcomes: an error, success with an empty optional when there is no such
// message, and the prepared message. Callers must test both levels before using the value.
base::Result<std::optional<StreamMessage>> MessageService::MessageBySequence(const base::ContextPtr& ctx,
                                                                             const std::string& connection_id,
                                                                             const std::string& stream,
                                                                             uint64_t sequence) {
  auto reader = Reader(connection_id, stream);
  if (!reader.ok()) return reader.error();
  auto message = reader->BySequence(sequence);
  // Hands on an error or an empty result unchanged; dereferencing further down needs both ruled
  // out.
  if (!message.ok() || !*message) return message;
  auto transform = OpenTransform(ctx, connection_id, stream);
  if (!transform.ok()) return transform.error();
  Prepare(**message, false, *transform, stream);
  return message;
}

// Never fails as a whole: an error is logged and stored with its subject. Each distinct subject
// goes through LastMessageForSubject with a reader and a transform of its own, so the workers
// share neither.
std::vector<MessageLookupResult> MessageService::LookUpSubjects(const base::ContextPtr& ctx,
                                                                const std::string& connection_id,
                                                                const std::string& stream,
                                                                const std::vector<std::string>& keys) {
  return InRequestOrder(env_, keys, [&](const std::string& subject) {
    MessageLookupResult result{subject, std::nullopt, ""};
    auto message = LastMessageForSubject(ctx, connection_id, stream, subject);
    if (message.ok()) {
      result.message = std::move(*message);
    } else {
      log_.Error("failed to get stream message by subject", {logging::Err(message.error()), {"subject", subject}});
      result.error = message.error().message();
    }
    return result;
  });
}

// Keys are compared as text, before parsing: "7" and "007" count as two keys, are looked up
// separately and both read sequence 7. Each result carries the key as it was asked.
std::vector<MessageLookupResult> MessageService::LookUpSequences(const base::ContextPtr& ctx,
                                                                 const std::string& connection_id,
                                                                 const std::string& stream,
                                                                 const std::vector<std::string>& keys) {
  return InRequestOrder(env_, keys, [&](const std::string& key) {
    MessageLookupResult result{key, std::nullopt, ""};
    auto sequence = ParseSequence(key);
    // A key that is no number fails alone: of "5", "x" and "7", only "x" gets this error, and no
    // request is made for it.
    if (!sequence.ok()) {
      log_.Error("failed to parse seq", {logging::Err(sequence.error())});
      result.error = "failed to parse sequence " + key + ": " + sequence.error().message();
      return result;
    }
    auto message = MessageBySequence(ctx, connection_id, stream, *sequence);
    if (!message.ok()) {
      log_.Error("failed to get stream message by sequence", {logging::Err(message.error())});
      result.error = message.error().message();
    } else if (!*message) {
      result.error = "message not found";
    } else {
      result.message = std::move(**message);
    }
    return result;
  });
}

// Sends one request per sequence, up to ten at a time. A failure undoes none of the deletions
// already made. Unlike the lookups, it does not merge duplicates: a sequence given twice is
// requested twice.
base::Status MessageService::DeleteMessages(const std::string& connection_id, const std::string& stream,
                                            const std::vector<uint64_t>& sequences) {
  auto reader = Reader(connection_id, stream);
  if (!reader.ok()) return reader.error();
  struct {
    base::Mutex mu;
    std::optional<base::Error> first GUARDED_BY(mu);
  } failure;
  base::Status ran =
      base::RunBounded(platform::StartsThreadsWith(env_), sequences.size(), kDeleteWorkers, [&](size_t i) {
        auto deleted = reader->jsm()->Change("STREAM.MSG.DELETE." + stream,
                                             nlohmann::json{{"seq", sequences[i]}, {"no_erase", true}});
        if (deleted.ok()) return;
        base::MutexLock lock(failure.mu);
        // Keeps the failure that arrives first in time, which need not belong to the earliest
        // sequence in the list.
        if (!failure.first) failure.first = deleted.error();
      });
  base::MutexLock lock(failure.mu);
  // The server's own error comes before that of the run, as it says why a message could not be
  // deleted.
  if (failure.first) return *failure.first;
  return ran;
}

// Collects the subjects over several replies, as the server may list only part of them in one.
// With a total of 5 and replies of 2, the offsets asked for are 0, 2 and 4, and the loop ends once
// 5 are held.
base::Result<std::map<std::string, uint64_t>> MessageService::CountsBySubject(const std::string& connection_id,
                                                                              const std::string& stream) {
  auto reader = Reader(connection_id, stream);  // also checks the name
  if (!reader.ok()) return reader.error();
  std::map<std::string, uint64_t> counts;
  while (true) {
    // The filter ">" matches every subject. The number of subjects held so far is the offset of
    // the next part.
    auto info = reader->jsm()->Request("STREAM.INFO." + stream,
                                nlohmann::json{{"subjects_filter", ">"}, {"offset", counts.size()}});
    if (!info.ok()) return info.error();
    // Stays null when the reply has no object of subjects; the map then does not grow and the loop
    // ends below.
    const nlohmann::json* subjects = nullptr;
    if (auto state = info->find("state"); state != info->end()) {
      if (auto found = state->find("subjects"); found != state->end() && found->is_object()) subjects = &*found;
    }
    const size_t before = counts.size();
    if (subjects != nullptr) {
      for (const auto& [subject, count] : subjects->items()) {
        // A count that is not an unsigned number becomes 0, but its subject is still entered,
        // which keeps the offset in step.
        counts[subject] = count.is_number_unsigned() ? count.get<uint64_t>() : 0;
      }
    }
    const uint64_t total = info->value("total", uint64_t{0});
    // The first test prevents an endless loop when the server reports a total higher than what it
    // lists. A reply without a total reads as 0 and ends the loop after that reply.
    if (counts.size() == before || counts.size() >= total) break;
  }
  return counts;
}

// Accepts decimal digits only: no sign, no space, no empty text. Leading zeros are allowed, and
// "0" gives 0.
base::Result<uint64_t> ParseSequence(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return base::Error(base::Quote(text) + " " + std::string(why), base::ErrorKind::kInvalidArgument);
  };
  if (text.empty()) return fail("is not a sequence number");
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("is not a sequence number");
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, as unsigned arithmetic would wrap silently. With value at
    // 1844674407370955161, a digit of 5 passes and gives exactly UINT64_MAX, while a 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return fail("is out of the range of sequence numbers");
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace zorv::stream
