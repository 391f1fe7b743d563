// The history: a stream read forwards from a sequence, from the first
// message at or after a time, or from its start, oldest first.
#include "stream/message_history.h"

#include "base/duration_text.h"
#include "stream/message_service.h"

namespace zorv::stream {
namespace {

constexpr int kHistoryWindow = kMessagePageSize + 1;
constexpr auto kWindowBudget = std::chrono::seconds(30);

// An unset member sets no limit. The two starts can be given together: the sequence then decides
// where reading begins, and the time still drops older messages in ReadForward.
struct MessageFilter {
  std::string subject;
  std::optional<std::chrono::system_clock::time_point> start_time;
  std::optional<uint64_t> start_sequence;
};

base::Result<MessageFilter> ParseFilter(const HistoryQuery& query) {
  MessageFilter filter;
  filter.subject = query.filter_subject;
  if (!query.start_time.empty()) {
    auto time = base::ParseRfc3339(query.start_time);
    if (!time.ok()) return base::Error::Wrap("invalid startTime format, expected RFC3339", time.error());
    filter.start_time = *time;
  }
  // Zero stands for "not given", so it never becomes a start of its own.
  if (query.start_sequence != 0) filter.start_sequence = query.start_sequence;
  return filter;
}

// Up to `size` messages from `start` on, skipping those stored before the
// filter's time. What was read so far is answered when ctx ends.
base::Result<std::vector<StreamMessage>> ReadForward(const StreamReader& reader, const base::ContextPtr& ctx,
                                                     const MessageFilter& filter, uint64_t start, int size) {
  std::vector<StreamMessage> window;
  uint64_t next = start;
  while (static_cast<int>(window.size()) < size && !ctx->Done()) {
    auto message = reader.NextFrom(next, filter.subject);
    if (!message.ok()) return base::Error::Wrap("error getting next message", message.error());
    if (!*message) break;
    // Moves on from the sequence found, not the one asked for, which steps over gaps. It has to
    // come before the time check: a skipped message would otherwise be read again without end.
    next = (*message)->sequence + 1;
    if (filter.start_time && (*message)->created < *filter.start_time) continue;
    window.push_back(std::move(**message));
  }
  return window;
}

}  // namespace

// A binary search that relies on stored times not falling as sequences rise. With messages 1 to 8
// of which 1 to 5 are older than `time`, lo and hi begin at 1 and 9; probing 5 sets lo to 5,
// probing 7 sets hi to 7, probing 6 sets hi to 6, and 6 is returned.
base::Result<uint64_t> FirstSequenceAtOrAfter(const base::ContextPtr& ctx, const TimedProbe& probe, uint64_t first,
                                              uint64_t last, std::chrono::system_clock::time_point time) {
  auto lowest = probe(first);
  if (!lowest || lowest->second >= time) return first;
  // lo holds a message stored before `time`; the first message at or after
  // hi (if any) was stored at or after it.
  uint64_t lo = lowest->first;
  // The first message found may lie past `last`; the maximum then puts hi right after it and the
  // loop does not run.
  uint64_t hi = std::max(last, lo) + 1;
  while (hi - lo > 1) {
    if (ctx->Done()) return base::Error(ctx->Err());
    // Halving the distance avoids the overflow lo + hi could have, and with a distance of at least
    // 2 mid lies strictly between them.
    const uint64_t mid = lo + (hi - lo) / 2;
    auto probed = probe(mid);
    if (!probed || probed->second >= time) {
      hi = mid;
    } else {
      // Takes the sequence of the message found, which may be past mid: if 5 to 7 are gone and 8
      // is still older, lo goes from below 5 straight to 8.
      lo = probed->first;
    }
  }
  return hi;
}

base::Result<std::vector<StreamMessage>> MessageService::History(const base::ContextPtr& ctx,
                                                                 const std::string& connection_id,
                                                                 const std::string& stream,
                                                                 const HistoryQuery& query) {
  const auto began = std::chrono::steady_clock::now();
  // Logs from its destructor, so that early returns with an error are logged with their duration
  // too. Being declared before the reader and the transform, it is destroyed after them.
  struct Finished {
    const logging::Logger& log;
    std::chrono::steady_clock::time_point began;
    const HistoryQuery& query;
    std::string stream;
    ~Finished() {
      log.Info("GetFilteredMessagesPage finished",
               {{"stream", stream}, {"filterSubject", query.filter_subject}, {"startTime", query.start_time},
                {"startSequence", query.start_sequence},
                {"duration", base::DurationText(std::chrono::steady_clock::now() - began)}});
    }
  } finished{log_, began, query, stream};

  auto filter = ParseFilter(query);
  if (!filter.ok()) return base::Error::Wrap("invalid filter parameters", filter.error());
  auto reader = Reader(connection_id, stream);
  if (!reader.ok()) return reader.error();
  auto transform = OpenTransform(ctx, connection_id, stream);
  if (!transform.ok()) return transform.error();
  auto info = reader->jsm()->Request("STREAM.INFO." + stream);
  if (!info.ok()) return info.error();

  uint64_t start = StreamStateNumber(*info, "first_seq");
  // A given sequence wins over a given time and saves the search.
  if (filter->start_sequence) {
    start = *filter->start_sequence;
  } else if (filter->start_time) {
    // Probes without the subject filter, since the search is over the whole stream; ReadForward
    // applies the subject afterwards. A failed read looks like "no message from here on" and moves
    // the search to lower sequences instead of failing it.
    TimedProbe probe = [&](uint64_t sequence) -> std::optional<std::pair<uint64_t, TimePoint>> {
      auto message = reader->NextFrom(sequence, "");
      if (!message.ok() || !*message) return std::nullopt;
      return std::make_pair((*message)->sequence, (*message)->created);
    };
    auto found = FirstSequenceAtOrAfter(ctx, probe, start, StreamStateNumber(*info, "last_seq"), *filter->start_time);
    if (!found.ok()) return found.error();
    start = *found;
  }

  // This limit covers the forward read alone, not the time search before it. When it runs out,
  // ReadForward returns what it has, so the history may be shorter than a full page.
  auto window_ctx = base::Context::WithTimeout(ctx, kWindowBudget);
  if (!window_ctx.ok()) return window_ctx.error();
  auto window = ReadForward(*reader, *window_ctx, *filter, start, kHistoryWindow);
  if (!window.ok()) return window.error();
  // Only ever shortens: resizing a window of three messages without this check would fill the page
  // up with empty ones.
  if (window->size() > static_cast<size_t>(kMessagePageSize)) window->resize(kMessagePageSize);
  PrepareList(*window, *transform, stream);
  return std::move(*window);
}

}  // namespace zorv::stream
