// The message page: the newest messages of a stream (or those from a start
// sequence on), read backwards in windows of 50 with single message gets.
#include <deque>
#include <functional>
#include <optional>

#include "base/duration_text.h"
#include "stream/message_service.h"
#include "stream/subject_token_names.h"

namespace zorv::stream {
namespace {

constexpr auto kPageBudget = std::chrono::seconds(120);

struct Window {
  std::vector<StreamMessage> messages;  // ascending by sequence
};

// The messages of the filter's subject, from a stream information answer
// asked with that subject as its subjects filter.
base::Result<uint64_t> SubjectCount(const nlohmann::json& info, const std::string& filter_subject,
                                    const std::string& stream) {
  const nlohmann::json* subjects = nullptr;
  if (auto state = info.find("state"); state != info.end()) {
    if (auto found = state->find("subjects"); found != state->end() && found->is_object()) subjects = &*found;
  }
  auto count = subjects != nullptr ? subjects->find(filter_subject) : nlohmann::json::const_iterator();
  if (subjects == nullptr || count == subjects->end() || !count->is_number_unsigned()) {
    return base::Error("subject " + filter_subject + " not found in stream " + stream);
  }
  return count->get<uint64_t>();
}

// Up to `size` messages from `start` on that match the filter, stopping
// before the first one above `bound` (bound < 0: none) or `last`.
// while_waiting runs while the answers of requests sent together travel.
base::Result<Window> ReadWindow(const StreamReader& reader, const base::ContextPtr& budget,
                                const std::string& filter, int64_t start, int64_t bound, int64_t last, int size,
                                const std::function<void()>& while_waiting) {
  Window window;
  const int64_t top = bound >= 0 ? std::min(bound, last) : last;
  int64_t next = std::max<int64_t>(start, 1);
  while (static_cast<int>(window.messages.size()) < size && next <= top) {
    if (budget->Done()) return base::Error("timeout or cancelled while fetching messages: " + budget->Err());
    if (filter.empty()) {
      // Every sequence may hold a message: ask for all of them at once.
      const int64_t count = std::min<int64_t>(size - static_cast<int>(window.messages.size()), top - next + 1);
      std::vector<uint64_t> sequences;
      for (int64_t seq = next; seq < next + count; ++seq) sequences.push_back(static_cast<uint64_t>(seq));
      auto found = reader.BySequences(sequences, while_waiting);
      if (!found.ok()) return base::Error::Wrap("error getting next message", found.error());
      for (std::optional<StreamMessage>& message : *found) {
        if (message) window.messages.push_back(std::move(*message));
      }
      next += count;
      continue;
    }
    auto message = reader.NextFrom(static_cast<uint64_t>(next), filter);
    if (!message.ok()) return base::Error::Wrap("error getting next message", message.error());
    if (!*message || (*message)->sequence > static_cast<uint64_t>(top)) break;
    next = static_cast<int64_t>((*message)->sequence) + 1;
    window.messages.push_back(std::move(**message));
  }
  return window;
}

}  // namespace

base::Result<uint64_t> MessageService::AvailableForPage(const std::string& connection_id, const std::string& stream,
                                                        const std::string& filter_subject) {
  auto jsm = manager_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  nlohmann::json request = nlohmann::json::object();
  if (!filter_subject.empty()) request["subjects_filter"] = filter_subject;
  auto info = (*jsm)->Request("STREAM.INFO." + stream, request);
  if (!info.ok()) return info.error();
  if (filter_subject.empty()) return StreamStateNumber(*info, "messages");
  return SubjectCount(*info, filter_subject, stream);
}

base::Result<MessageService::PageBounds> MessageService::LoadPageBounds(const std::string& connection_id,
                                                                        const std::string& stream,
                                                                        const std::string& filter_subject) {
  // With a filter, its stream information alone gives the bounds too: one
  // request instead of two. Should it fail, the two requests below give
  // the answer (and the error text) they always gave.
  if (!filter_subject.empty() && CheckStreamName(stream).ok()) {
    if (auto jsm = manager_.GetJSMForID(connection_id); jsm.ok()) {
      auto info = (*jsm)->Request("STREAM.INFO." + stream, nlohmann::json{{"subjects_filter", filter_subject}});
      if (info.ok()) {
        auto available = SubjectCount(*info, filter_subject, stream);
        if (!available.ok()) return available.error();
        return PageBounds{*available, StreamStateNumber(*info, "first_seq"), StreamStateNumber(*info, "last_seq")};
      }
    }
  }
  auto loaded = load_stream_(connection_id, stream);
  if (!loaded.ok()) return loaded.error();
  StreamHandle::InfoPtr info = (*loaded)->Info();
  base::Result<uint64_t> available = StreamStateNumber(*info, "messages");
  if (!filter_subject.empty()) available = AvailableForPage(connection_id, stream, filter_subject);
  if (!available.ok()) return available.error();
  return PageBounds{*available, StreamStateNumber(*info, "first_seq"), StreamStateNumber(*info, "last_seq")};
}

base::Result<std::vector<StreamMessage>> MessageService::MessagesPage(const base::ContextPtr& parent,
                                                                      const std::string& connection_id,
                                                                      const std::string& stream,
                                                                      const std::string& filter_subject,
                                                                      int64_t start_sequence) {
  const auto began = std::chrono::steady_clock::now();
  const logging::Logger log = log_.With({{"stream", stream}, {"subject", filter_subject}});
  struct Finished {
    const logging::Logger& log;
    std::chrono::steady_clock::time_point began;
    int64_t start;
    ~Finished() {
      log.Info("GetMessagesPage finished",
               {{"pageSize", kMessagePageSize}, {"startIDRequested", start},
                {"duration", base::DurationText(std::chrono::steady_clock::now() - began)}});
    }
  } finished{log, began, start_sequence};

  auto bounds = LoadPageBounds(connection_id, stream, filter_subject);
  if (!bounds.ok()) return bounds.error();
  auto jsm = manager_.GetJSMForID(connection_id);
  if (!jsm.ok()) return jsm.error();
  const StreamReader reader(*jsm, stream);
  if (bounds->available == 0) return std::vector<StreamMessage>();
  const int64_t first = static_cast<int64_t>(bounds->first);
  const int64_t last = static_cast<int64_t>(bounds->last);
  // A start beyond the last message reads the same page as one at it,
  // without stepping back one empty window at a time.
  int64_t start = start_sequence > 0 ? std::min(start_sequence, last) : last - kMessagePageSize + 1;
  start = std::max(start, first);

  auto limited = base::Context::WithTimeout(parent, kPageBudget);
  if (!limited.ok()) return limited.error();
  const base::ContextPtr budget = std::move(limited).value();
  // Opened while the first window's answers travel (it reads the settings
  // from the database); its failure still comes before any other.
  std::optional<base::Result<Transform>> transform;
  auto open_transform = [&] {
    if (!transform) transform = OpenTransform(budget, connection_id, stream);
  };
  auto transform_failure = [&]() -> std::optional<base::Error> {
    open_transform();
    if (transform->ok()) return std::nullopt;
    return transform->error();
  };

  const size_t wanted = std::min<uint64_t>(kMessagePageSize, bounds->available);
  std::deque<StreamMessage> collected;  // ascending
  int64_t bound = -1;
  while (collected.size() < wanted) {
    if (budget->Done()) {
      if (auto failed = transform_failure()) return *failed;
      log.Error("Timeout fetching the page", {logging::Err(budget->Err())});
      return base::Error("timeout fetching the page: " + budget->Err());
    }
    auto window = ReadWindow(reader, budget, filter_subject, start, bound, last, kMessagePageSize, open_transform);
    if (!window.ok()) {
      if (auto failed = transform_failure()) return *failed;
      log.Error("Error getting next page buffer", {logging::Err(window.error())});
      return window.error();
    }
    if (window->messages.empty()) {
      if (start <= first) break;  // reached the start of the stream
      bound = start - 1;
      start = std::max(start - kMessagePageSize + 1, first);
      continue;
    }
    bound = static_cast<int64_t>(window->messages.front().sequence) - 1;
    for (auto it = window->messages.rbegin(); it != window->messages.rend() && collected.size() < wanted; ++it) {
      collected.push_front(std::move(*it));
    }
    start = std::max(start - kMessagePageSize, first);
  }

  if (auto failed = transform_failure()) return *failed;
  std::vector<StreamMessage> page(std::make_move_iterator(collected.rbegin()),
                                  std::make_move_iterator(collected.rend()));
  PrepareList(page, **transform, stream);
  return page;
}

}  // namespace zorv::stream
