// The message page and history handlers: time limits, retries and the
// X-Duration header.
#include <atomic>

#include "base/duration_text.h"
#include "base/mutex.h"
#include "base/numbers.h"
#include "httputil/respond.h"
#include "stream/message_handlers.h"

namespace zorv::stream {
namespace {

using Clock = std::chrono::steady_clock;
using httputil::Request;
using httputil::ResponseWriter;

constexpr auto kPageRequestBudget = std::chrono::seconds(8);
constexpr int kPageAttempts = 4;
constexpr auto kPageRetryPause = std::chrono::milliseconds(1);
constexpr auto kHistoryRequestBudget = std::chrono::seconds(6);
constexpr int kHistoryAttempts = 3;
constexpr auto kHistoryRetryPause = std::chrono::milliseconds(50);

// What the detached page fetch hands back to its request.
struct PageFetch {
  base::Mutex mu;
  std::optional<base::Result<std::vector<StreamMessage>>> result GUARDED_BY(mu);
  std::atomic<Clock::rep> attempt_start{Clock::now().time_since_epoch().count()};

  Clock::time_point AttemptStart() const { return Clock::time_point(Clock::duration(attempt_start.load())); }
};

struct PageQuery {
  std::string connection_id;
  std::string stream;
  std::string subject;
  int64_t start_id = -1;
};

// startID: a sequence number up to 2^64-1, or any signed 64-bit number; one
// not above 0 means the newest page and gives 0.
base::Result<uint64_t> ParseStartId(std::string_view text) {
  if (std::optional<int64_t> number = base::ParseInt64(text)) return *number > 0 ? static_cast<uint64_t>(*number) : 0;
  return ParseSequence(text);
}

void SendMessages(ResponseWriter& w, const std::vector<StreamMessage>& messages, Clock::duration took) {
  w.Header().Set("X-Duration", base::DurationText(took));
  httputil::SendJSONText(w, MessagesJsonText(messages));
}

// Tries the page up to four times while an answer is garbled (kind
// kBadReply: not the JSON of a JetStream API reply) and the request still
// waits: reading a page changes nothing, so asking again is safe.
base::Result<std::vector<StreamMessage>> FetchPageWithRetry(MessageService& service, const logging::Logger& log,
                                                            const base::ContextPtr& fetch_ctx,
                                                            const base::ContextPtr& request_ctx, PageFetch& fetch,
                                                            const PageQuery& q) {
  base::Result<std::vector<StreamMessage>> page = base::Error("no attempt");
  for (int attempt = 0; attempt < kPageAttempts; ++attempt) {
    if (attempt > 0 && request_ctx->WaitFor(kPageRetryPause)) return base::Error(request_ctx->Err());
    fetch.attempt_start = Clock::now().time_since_epoch().count();
    page = service.MessagesPage(fetch_ctx, q.connection_id, q.stream, q.subject, q.start_id);
    if (page.ok()) return page;
    if (!page.error().Is(base::ErrorKind::kBadReply)) {
      log.Error("failed to get stream messages page", {logging::Err(page.error())});
      return page;
    }
    log.Error("failed to get stream messages page (flag error as retryable)", {logging::Err(page.error())});
  }
  return page;
}

}  // namespace

void MessagesPage(MessageService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto subject = r.NameQuery("subject");
  if (!subject.ok()) return httputil::SendValidationError(w, subject.error());
  int64_t start_id = -1;
  if (const std::string text = r.Query("startID"); !text.empty()) {
    auto parsed = ParseStartId(text);
    if (!parsed.ok()) {
      log.Error("failed to parse startID", {{"startID", text}});
      return httputil::SendValidationError(w, base::Error::Wrap("failed to parse startID", parsed.error()));
    }
    // A start beyond every sequence a stream can hold reads its newest page,
    // as one beyond its last sequence does.
    if (*parsed > 0) start_id = static_cast<int64_t>(std::min<uint64_t>(*parsed, INT64_MAX));
  }
  const auto began = Clock::now();
  auto limited = base::Context::WithTimeout(r.ctx, kPageRequestBudget);
  if (!limited.ok()) return httputil::SendTechnicalError(w, limited.error());
  const base::ContextPtr request_ctx = std::move(limited).value();
  auto timed_out = [&](const std::string& cause) {
    httputil::SendTechnicalError(
        w, base::Error("request timed out after " + base::DurationText(Clock::now() - began) + ": " + cause));
  };
  auto slot = service.detached_fetches().Acquire(request_ctx, r.PathParam("connectionID"));
  if (!slot.ok()) return timed_out(slot.error().message());

  auto fetch = std::make_shared<PageFetch>();
  base::ContextPtr answered = base::Context::WithCancel(request_ctx);
  // The fetch may outlive this request: it holds copies of what it needs.
  PageQuery query{r.PathParam("connectionID"), r.PathParam("name"), *subject, start_id};
  base::Status started = service.detached_fetches().Start(
      *slot, request_ctx, [&service, log, fetch, answered, request_ctx, query](const base::ContextPtr& fetch_ctx) {
        auto page = FetchPageWithRetry(service, log, fetch_ctx, request_ctx, *fetch, query);
        {
          base::MutexLock lock(fetch->mu);
          fetch->result = std::move(page);
        }
        answered->Cancel();
      });
  if (!started.ok()) return httputil::SendTechnicalError(w, started.error());
  answered->Wait();
  base::MutexLock lock(fetch->mu);
  // A fetch stopped because the request's time ran out fails with that stop:
  // the answer is the time-out.
  const bool stopped = fetch->result && !fetch->result->ok() && request_ctx->Done();
  if (!fetch->result || stopped) {
    return httputil::SendTechnicalError(
        w, base::Error("request timed out after " + base::DurationText(Clock::now() - fetch->AttemptStart()) + ": " +
                       request_ctx->Err()));
  }
  if (!fetch->result->ok()) return httputil::SendTechnicalError(w, fetch->result->error());
  SendMessages(w, fetch->result->value(), Clock::now() - fetch->AttemptStart());
}

void MessagesHistory(MessageService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto filter_subject = r.NameQuery("filterSubject");
  if (!filter_subject.ok()) return httputil::SendValidationError(w, filter_subject.error());
  HistoryQuery query;
  query.filter_subject = *filter_subject;
  query.start_time = r.Query("startTime");
  if (auto sequence = ParseSequence(r.Query("startSequence")); sequence.ok()) query.start_sequence = *sequence;
  // A time that cannot be read fails every attempt alike: answer at once.
  if (!query.start_time.empty()) {
    if (auto time = base::ParseRfc3339(query.start_time); !time.ok()) {
      return httputil::SendValidationError(
          w, base::Error::Wrap("invalid filter parameters",
                               base::Error::Wrap("invalid startTime format, expected RFC3339", time.error())));
    }
  }
  const auto began = Clock::now();
  auto limited = base::Context::WithTimeout(r.ctx, kHistoryRequestBudget);
  if (!limited.ok()) return httputil::SendTechnicalError(w, limited.error());
  const base::ContextPtr ctx = std::move(limited).value();
  base::Result<std::vector<StreamMessage>> messages = base::Error("no attempt");
  for (int attempt = 0; attempt < kHistoryAttempts; ++attempt) {
    if (attempt > 0 && ctx->WaitFor(kHistoryRetryPause)) {
      messages = base::Error(ctx->Err());
      break;
    }
    messages = service.History(ctx, r.PathParam("connectionID"), r.PathParam("name"), query);
    if (messages.ok()) break;
    log.Warn("failed to get filtered messages, will retry", {logging::Err(messages.error())});
  }
  if (!messages.ok()) {
    log.Error("failed to get filtered messages after retries", {logging::Err(messages.error())});
    return httputil::SendTechnicalError(w, messages.error());
  }
  SendMessages(w, *messages, Clock::now() - began);
}

}  // namespace zorv::stream
