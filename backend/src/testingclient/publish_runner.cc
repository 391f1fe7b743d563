#include "testingclient/publish_runner.h"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/duration_parse.h"
#include "base/duration_text.h"
#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "natsutil/jetstream_context.h"
#include "natsutil/header_check.h"
#include "natsutil/subject_check.h"

namespace zorv::testingclient {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr auto kFlushTimeout = std::chrono::seconds(10);
constexpr auto kAsyncCompleteTimeout = std::chrono::seconds(5);
// Long waits are cut into slices so that a cancelled run stops promptly.
constexpr int64_t kWaitSliceMillis = 100;
// Acknowledgement callbacks only count; they end long before this.
constexpr int64_t kCallbackDrainMillis = 5000;
constexpr char kTtlHeader[] = "Nats-TTL";
// A loop that does not wait for each message looks at the clock and at its
// connection only every kCheckEvery messages.
constexpr int64_t kCheckEvery = 64;

base::Error Cancelled(const RunnerContext& rc) {
  return base::Error("run stopped: " + rc.ctx()->Err(), base::ErrorKind::kCancelled);
}

std::string JetStreamErrorText(natsStatus status, jsErrCode code) {
  std::string text = natsutil::NatsError(status).message();
  if (code != 0) text += " (jetstream error code " + std::to_string(static_cast<int>(code)) + ")";
  return text;
}

// Flushes within kFlushTimeout or until the run is cancelled; the outcome
// itself is not a failure of the run.
void FlushInSlices(natsConnection* nc, const RunnerContext& rc) {
  const auto deadline = Clock::now() + kFlushTimeout;
  while (!rc.ctx()->Done() && Clock::now() < deadline) {
    const natsStatus s = natsConnection_FlushTimeout(nc, kWaitSliceMillis);
    if (s != NATS_TIMEOUT) return;
  }
}

base::Status LastConnectionError(natsConnection* nc) {
  const char* text = nullptr;
  const natsStatus s = natsConnection_GetLastError(nc, &text);
  if (s == NATS_OK) return base::Ok();
  return base::Error::Wrap("failed to publish", base::Error(text && *text ? text : natsStatus_GetText(s)));
}

// When a tally of counted messages goes to the journal: after every
// message when the messages come slowly anyway (each_message), else once at
// least kTallyInterval has passed, looked at every kCheckEvery messages; the
// first message at once.
class TallyPacing {
 public:
  static constexpr auto kTallyInterval = std::chrono::milliseconds(10);

  explicit TallyPacing(bool each_message) : each_message_(each_message) {}

  // After each message: whether the tally is due.
  bool Due() {
    if (each_message_ || !recorded_once_) return true;
    if (++unchecked_ < kCheckEvery) return false;
    unchecked_ = 0;
    return Clock::now() - last_record_ >= kTallyInterval;
  }
  void Recorded() {
    recorded_once_ = true;
    last_record_ = Clock::now();
  }

 private:
  const bool each_message_;
  bool recorded_once_ = false;
  int unchecked_ = 0;
  Clock::time_point last_record_;
};

// Hands the loop's counts to the journal: when the pacing says so, and
// whatever is left when it goes, so that every way out of the loop leaves
// the counts complete.
class TallyRecorder {
 public:
  TallyRecorder(PublishRunJournal* journal, bool each_message) : journal_(journal), pacing_(each_message) {}
  ~TallyRecorder() { Record(); }
  TallyRecorder(const TallyRecorder&) = delete;
  TallyRecorder& operator=(const TallyRecorder&) = delete;

  PublishTally& tally() { return tally_; }

  void MessageSent(int64_t size) {
    tally_.AddMessage(size);
    if (pacing_.Due()) Record();
  }

  void Record() {
    journal_->Track(tally_);
    tally_ = {};
    pacing_.Recorded();
  }

 private:
  PublishRunJournal* journal_;
  TallyPacing pacing_;
  PublishTally tally_;
};

// Counts acknowledgements of asynchronous publishes; called on the client's
// own thread. A message counts as published only once the server has
// acknowledged it: a refused one (a wrong expected stream, no stream) never
// reaches the journal. The counts go to the journal in tallies, as the
// publishing loop's do, and whatever is left when the run's publishes are
// over (Finish); a callback after that counts nothing.
//
// The client calls back once for every message it took that was not taken
// back, and may do so after the run's wait for those calls has given up (a
// callback that stalls). So the object is shared: it holds one reference
// for the run and one for every callback still to come, and the last one
// deletes it; the journal is shared with it until Finish.
//
// A message's size is its subject and data, read from the acknowledged
// message, and its header, which is the same for every message unless the
// headers come from templates: only then are the sizes the loop hands over
// (Expect) kept for the acknowledgement to look up.
class AsyncAcks {
 public:
  std::atomic<int64_t> acked{0};
  std::atomic<int64_t> failed{0};

  // With the run's reference.
  static AsyncAcks* New() { return new AsyncAcks(); }
  AsyncAcks(const AsyncAcks&) = delete;
  AsyncAcks& operator=(const AsyncAcks&) = delete;

  // Before the first publish. header_size: the header bytes of every
  // message; none where they differ from message to message.
  void Start(std::shared_ptr<PublishRunJournal> journal, std::optional<int64_t> header_size) {
    std::lock_guard lock(tally_mu_);
    journal_ = std::move(journal);
    header_size_ = header_size;
  }

  // Before the message is handed to the client: its acknowledgement may
  // come before the publish call returns.
  void Expect(const natsMsg* msg, int64_t size) {
    refs_.fetch_add(1, std::memory_order_relaxed);
    if (header_size_) return;
    std::lock_guard lock(mu_);
    pending_sizes_[msg] = size;
  }
  // The client did not take the message: no callback comes for it.
  void Forget(const natsMsg* msg) {
    ForgetSize(msg);
    Unref(1);
  }
  // The client gave these back unacknowledged: no callback comes for them.
  void TakenBack(const natsMsgList& pending) {
    for (int i = 0; i < pending.Count; ++i) ForgetSize(pending.Msgs[i]);
    Unref(pending.Count);
  }

  // Once the run waits for no acknowledgement any more: the rest goes to
  // the journal, which the object then lets go of.
  void Finish() {
    PublishTally rest;
    std::shared_ptr<PublishRunJournal> journal;
    {
      std::lock_guard lock(tally_mu_);
      rest = std::exchange(tally_, {});
      journal = std::move(journal_);
    }
    if (journal) journal->Track(rest);
  }

  // The run lets go; callbacks still to come keep the object.
  void Release() { Unref(1); }

  // The first refusal: the subject it came for and the server's reason.
  std::pair<std::string, std::string> FirstFailure() {
    std::lock_guard lock(mu_);
    return {first_failure_subject_, first_failure_};
  }

  static void OnAck(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
    auto* self = static_cast<AsyncAcks*>(closure);
    const std::optional<int64_t> size = self->SizeOf(msg);
    if (pa) {
      if (size) self->Count(*size);
      self->acked.fetch_add(1, std::memory_order_relaxed);
    } else if (pae) {
      self->RecordFailure(msg, pae);
    }
    natsMsg_Destroy(msg);
    self->Unref(1);  // last: the object may be gone after it
  }

 private:
  AsyncAcks() = default;
  ~AsyncAcks() = default;

  void Unref(int64_t n) {
    if (n > 0 && refs_.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }

  std::optional<int64_t> SizeOf(const natsMsg* msg) {
    if (!msg) return std::nullopt;
    if (header_size_) {
      const char* subject = natsMsg_GetSubject(msg);
      return static_cast<int64_t>(subject ? std::strlen(subject) : 0) + natsMsg_GetDataLength(msg) + *header_size_;
    }
    std::lock_guard lock(mu_);
    auto it = pending_sizes_.find(msg);
    if (it == pending_sizes_.end()) return std::nullopt;
    const int64_t size = it->second;
    pending_sizes_.erase(it);
    return size;
  }

  void ForgetSize(const natsMsg* msg) {
    if (header_size_) return;
    std::lock_guard lock(mu_);
    pending_sizes_.erase(msg);
  }

  // The journal is called outside the lock, so that Finish never waits for
  // a callback that stalls in it.
  void Count(int64_t size) {
    PublishTally due;
    std::shared_ptr<PublishRunJournal> journal;
    {
      std::lock_guard lock(tally_mu_);
      if (!journal_) return;
      tally_.AddMessage(size);
      if (!pacing_.Due()) return;
      due = std::exchange(tally_, {});
      pacing_.Recorded();
      journal = journal_;
    }
    journal->Track(due);
  }

  void RecordFailure(const natsMsg* msg, const jsPubAckErr* pae) {
    std::lock_guard lock(mu_);
    if (failed.fetch_add(1) != 0) return;
    first_failure_subject_ = msg ? natsMsg_GetSubject(msg) : "";
    first_failure_ = pae->ErrText ? pae->ErrText : natsStatus_GetText(pae->Err);
  }

  std::atomic<int64_t> refs_{1};
  std::optional<int64_t> header_size_;   // set before the first publish
  std::mutex mu_;
  std::unordered_map<const natsMsg*, int64_t> pending_sizes_;  // under mu_
  std::string first_failure_subject_;                          // under mu_
  std::string first_failure_;                                  // under mu_
  // Taken by acknowledgements only (and Finish once they are over), so the
  // publishing loop never waits for it.
  std::mutex tally_mu_;
  std::shared_ptr<PublishRunJournal> journal_;  // under tally_mu_; none before Start and after Finish
  PublishTally tally_;                          // under tally_mu_
  TallyPacing pacing_{/*each_message=*/false};  // under tally_mu_
};

}  // namespace

struct PublishRunner::Setup {
  natsutil::ConnectionPtr conn;
  nanoseconds pause{0};
  bool jetstream = false;
  bool async = false;
  natsutil::JetStreamContextPtr js;
  jsCtx* async_js = nullptr;  // own context, with the acknowledgement callback
  AsyncAcks* acks = nullptr;  // the run's reference
  std::string expect_stream;
  std::string ttl_text;  // empty: no time-to-live
  int64_t count = 1;

  ~Setup() {
    if (!acks) return;
    if (async_js) {
      // Publishes still pending are taken back, so that no callback starts
      // after this.
      natsMsgList pending{};
      if (js_PublishAsyncGetPendingList(&pending, async_js) == NATS_OK) {
        acks->TakenBack(pending);
        natsMsgList_Destroy(&pending);
      }
      // An acknowledgement taken from the list just before still has its
      // callback running; the client counts it as pending until it returns.
      // Its count lands when it returns within the wait; one that stalls
      // longer still finds acks, which it keeps, but counts nothing.
      jsPubOptions wait;
      jsPubOptions_Init(&wait);
      wait.MaxWait = kCallbackDrainMillis;
      (void)js_PublishAsyncComplete(async_js, &wait);
    }
    acks->Finish();
    jsCtx_Destroy(async_js);
    acks->Release();
  }
};

PublishRunner::PublishRunner(PublishSpec spec, std::shared_ptr<PublishRunJournal> journal, logging::Logger log)
    : journal_(std::move(journal)), spec_(std::move(spec)), log_(std::move(log)), subject_engine_(&spec_.subject) {
  if (!spec_.headers.empty()) header_engine_ = std::make_unique<HeaderTemplateEngine>(&spec_.headers);
}

base::Status PublishRunner::Run(RunnerContext& rc) {
  data_engine_ = std::make_unique<DataTemplateEngine>(&spec_.data, rc.TemplateEngine(), rc.Env());
  journal_->StartSetupPhase();
  Setup setup;
  if (auto s = Prepare(rc, setup); !s.ok()) return s;
  journal_->StartRunPhase();
  return PublishAll(rc, setup);
}

base::Status PublishRunner::Prepare(RunnerContext& rc, Setup& setup) {
  auto conn = rc.Connection(spec_.use_system_account);
  if (!conn.ok()) return conn.error();
  setup.conn = std::move(conn).value();
  if (spec_.sleep_between_messages && !base::TrimSpace(*spec_.sleep_between_messages).empty()) {
    auto pause = base::ParseDuration(base::TrimSpace(*spec_.sleep_between_messages));
    if (!pause.ok()) return base::Error::Wrap("failed to parse sleep duration", pause.error());
    setup.pause = *pause;
  }
  if (spec_.jetstream && spec_.jetstream->enabled) {
    const PublishJetStreamConfig& cfg = *spec_.jetstream;
    setup.jetstream = true;
    setup.async = cfg.publish_mode == "async";
    auto js = rc.WorkJetStream();
    if (!js.ok()) return base::Error::Wrap("failed to get jetstream context", js.error());
    setup.js = std::move(js).value();
    if (!base::TrimSpace(cfg.expect_stream).empty()) setup.expect_stream = cfg.expect_stream;
    if (!base::TrimSpace(cfg.ttl).empty()) {
      auto ttl = base::ParseDuration(base::TrimSpace(cfg.ttl));
      if (!ttl.ok()) return base::Error::Wrap("failed to parse jetStream TTL " + base::Quote(cfg.ttl), ttl.error());
      setup.ttl_text = base::DurationText(*ttl);
    }
    if (setup.async) {
      jsOptions options;
      jsOptions_Init(&options);
      if (!setup.js->domain().empty()) options.Domain = setup.js->domain().c_str();
      if (cfg.async && cfg.async->max_ack_pending > 0) options.PublishAsync.MaxPending = cfg.async->max_ack_pending;
      setup.acks = AsyncAcks::New();
      options.PublishAsync.AckHandler = &AsyncAcks::OnAck;
      options.PublishAsync.AckHandlerClosure = setup.acks;
      const natsStatus s = natsConnection_JetStream(&setup.async_js, setup.js->connection()->raw(), &options);
      if (s != NATS_OK) return base::Error::Wrap("failed to get jetstream context", natsutil::NatsError(s));
    }
  }
  setup.count = spec_.count < 1 ? 1 : spec_.count;
  return base::Ok();
}

namespace {

// The variables templates call: msg_count, and msg_subject for data and
// header templates. Built once per run; the functions read the message
// being built.
struct MessageVars {
  int64_t count = 0;
  std::string subject;
  tmpl::VarMap subject_vars;
  tmpl::VarMap message_vars;

  MessageVars() {
    tmpl::Value msg_count(tmpl::Function(
        [this](std::span<const tmpl::Value>) -> base::Result<tmpl::Value> { return tmpl::Value(count); }));
    tmpl::Value msg_subject(tmpl::Function(
        [this](std::span<const tmpl::Value>) -> base::Result<tmpl::Value> { return tmpl::Value(subject); }));
    subject_vars = {{"msg_count", msg_count}};
    message_vars = tmpl::MergeVarMaps(subject_vars, tmpl::VarMap{{"msg_subject", msg_subject}});
  }
  MessageVars(const MessageVars&) = delete;
  MessageVars& operator=(const MessageVars&) = delete;
};

// nats.c message with header, destroyed on every way out (an asynchronous
// publish takes it over and clears the pointer).
struct NatsMsg {
  natsMsg* msg = nullptr;
  NatsMsg() = default;
  NatsMsg(NatsMsg&& other) noexcept : msg(std::exchange(other.msg, nullptr)) {}
  NatsMsg(const NatsMsg&) = delete;
  NatsMsg& operator=(const NatsMsg&) = delete;
  NatsMsg& operator=(NatsMsg&&) = delete;
  ~NatsMsg() { natsMsg_Destroy(msg); }
};

base::Result<NatsMsg> BuildMsg(const std::string& subject, const std::string& payload,
                               const MessageHeaderValues& header, const std::string& ttl) {
  NatsMsg m;
  natsStatus s = natsMsg_Create(&m.msg, subject.c_str(), nullptr, payload.data(), static_cast<int>(payload.size()));
  for (const auto& [key, values] : header) {
    for (const std::string& value : values) {
      if (auto checked = natsutil::CheckHeaderField(key, value); !checked.ok()) return checked.error();
      if (s == NATS_OK) s = natsMsgHeader_Add(m.msg, key.c_str(), value.c_str());
    }
  }
  if (s == NATS_OK && !ttl.empty()) s = natsMsgHeader_Set(m.msg, kTtlHeader, ttl.c_str());
  if (s != NATS_OK) return natsutil::NatsError(s);
  return m;
}

}  // namespace

PublishRunner::ConstantParts PublishRunner::FindConstantParts() const {
  ConstantParts parts;
  parts.subject = spec_.subject.parse_as_template ? subject_engine_.ConstantOutput() : &spec_.subject.from_string;
  const bool literal_data = !spec_.data.ShouldParseAsTemplate() && spec_.data.from_string.has_value();
  parts.payload = literal_data ? &*spec_.data.from_string : data_engine_->ConstantOutput();
  parts.header = !header_engine_ || header_engine_->IsConstant();
  return parts;
}

base::Status PublishRunner::PublishAll(RunnerContext& rc, Setup& setup) {
  natsConnection* nc = setup.conn->raw();
  const bool flush_each = !setup.jetstream && spec_.flush == kFlushAfterEach;
  jsPubOptions pub_options;
  jsPubOptions_Init(&pub_options);
  if (!setup.expect_stream.empty()) pub_options.ExpectStream = setup.expect_stream.c_str();
  MessageVars vars;
  const std::string reply;
  std::string payload;
  MessageHeaderValues header;
  // A part whose template has no actions is the same for every message: it
  // is made once here, and no template time is counted for it.
  const ConstantParts constant = FindConstantParts();
  if (constant.subject) vars.subject = *constant.subject;
  if (constant.payload) payload = *constant.payload;
  if (header_engine_ && constant.header) {
    auto built = header_engine_->Execute(vars.message_vars);
    if (!built.ok()) return base::Error::Wrap("failed to execute header templates", built.error());
    header = std::move(built).value();
  }
  if (setup.async) {
    const bool same_header = !header_engine_ || constant.header;
    setup.acks->Start(journal_, same_header ? std::optional(MessageSize("", "", "", header)) : std::nullopt);
  }
  const natsutil::ConnectionPtr& sender = setup.jetstream ? setup.js->connection() : setup.conn;
  // A loop that waits after each message anyway (a pause, a flush, an
  // acknowledgement) looks at its connection and records its counts for
  // every message; a loop that only hands messages to the client does both
  // every kCheckEvery messages, from the first on, and once more at its end.
  const bool each_message = flush_each || setup.pause.count() > 0 || (setup.jetstream && !setup.async);
  TallyRecorder tally(journal_.get(), each_message);

  for (int64_t i = 0; i < setup.count; ++i) {
    if (rc.ctx()->Done()) return Cancelled(rc);
    if (setup.async && setup.acks->failed > 0) {
      const auto [subject, reason] = setup.acks->FirstFailure();
      log_.Error("failed to publish message: " + reason);
      return base::Error::Wrap("async publish failed for subject " + base::Quote(subject), base::Error(reason));
    }
    vars.count = i + 1;
    if (!constant.subject) {
      const auto start = Clock::now();
      auto subject = subject_engine_.Execute(vars.subject_vars);
      tally.tally().subject_template += Clock::now() - start;
      if (!subject.ok()) return base::Error::Wrap("failed to execute subject template", subject.error());
      vars.subject = std::move(subject).value();
    }
    // A subject is checked as it will be sent: white space in it would be
    // read as a reply subject, CR LF as further protocol lines.
    if (auto checked = natsutil::CheckPublishSubject(vars.subject); !checked.ok()) {
      return base::Error::Wrap("failed to publish", checked.error());
    }
    if (auto checked = natsutil::CheckReplySubject(reply); !checked.ok()) {
      return base::Error::Wrap("failed to publish", checked.error());
    }
    // A line longer than the server takes would end the connection. The
    // sizes are not known yet, their largest is assumed.
    constexpr size_t kUnknown = natsutil::kUnknownSize;
    const base::Status fits = setup.jetstream
                                  ? sender->CheckRequestLine(vars.subject, kUnknown, true, kUnknown)
                                  : natsutil::CheckPublishLine({vars.subject, reply.size(), true, kUnknown, kUnknown});
    if (!fits.ok()) return base::Error::Wrap("failed to publish", fits.error());
    if (!constant.payload) {
      const auto start = Clock::now();
      auto data = data_engine_->Execute(rc.CollectionBasePath(), vars.message_vars);
      tally.tally().data_template += Clock::now() - start;
      if (!data.ok()) return base::Error::Wrap("failed to execute data template", data.error());
      payload = std::move(data).value();
    }
    if (header_engine_ && !constant.header) {
      const auto start = Clock::now();
      auto built = header_engine_->Execute(vars.message_vars);
      tally.tally().headers_template += Clock::now() - start;
      if (!built.ok()) return base::Error::Wrap("failed to execute header templates", built.error());
      header = std::move(built).value();
    }

    const int64_t size = MessageSize(vars.subject, reply, payload, header);
    const bool plain = header.empty() && (!setup.jetstream || setup.ttl_text.empty());
    // While the server is gone the client would keep messages for later:
    // the run fails instead. Between two looks at the connection at most
    // kCheckEvery messages can reach that buffer, and the look after the
    // loop fails the run then.
    if (each_message || i % kCheckEvery == 0) {
      base::Status up = sender->RequireConnected();
      if (!up.ok()) return base::Error::Wrap("failed to publish", up.error());
    }
    natsStatus s = NATS_OK;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (!setup.jetstream && plain) {
      s = natsConnection_Publish(nc, vars.subject.c_str(), payload.data(), static_cast<int>(payload.size()));
    } else {
      auto msg = BuildMsg(vars.subject, payload, header, setup.jetstream ? setup.ttl_text : "");
      if (!msg.ok()) return base::Error::Wrap("failed to publish", msg.error());
      if (!setup.jetstream) {
        s = natsConnection_PublishMsg(nc, msg->msg);
      } else if (setup.async) {
        natsMsg* handed = msg->msg;
        setup.acks->Expect(handed, size);
        s = js_PublishMsgAsync(setup.async_js, &msg->msg, &pub_options);
        if (s != NATS_OK) setup.acks->Forget(handed);
      } else {
        jsPubAck* ack = nullptr;
        s = js_PublishMsg(&ack, setup.js->raw(), msg->msg, &pub_options, &code);
        jsPubAck_Destroy(ack);
      }
    }
    if (s != NATS_OK) return base::Error::Wrap("failed to publish", base::Error(JetStreamErrorText(s, code)));
    if (flush_each) {
      FlushInSlices(nc, rc);
      if (auto last = LastConnectionError(nc); !last.ok()) return last;
    }
    // An asynchronous publish is counted by its acknowledgement.
    if (!setup.async) tally.MessageSent(size);
    if (setup.pause.count() > 0 && i < setup.count - 1) {
      if (rc.ctx()->WaitFor(setup.pause)) return Cancelled(rc);
    }
  }
  tally.Record();
  if (!each_message) {
    base::Status up = sender->RequireConnected();
    if (!up.ok()) return base::Error::Wrap("failed to publish", up.error());
  }

  if (setup.async) {
    const int64_t open = setup.count - setup.acks->acked - setup.acks->failed;
    log_.Info("Waiting for async publishes to complete... currently open: " + std::to_string(open));
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = kWaitSliceMillis;
    const auto deadline = Clock::now() + kAsyncCompleteTimeout;
    natsStatus s = NATS_TIMEOUT;
    while (s == NATS_TIMEOUT && Clock::now() < deadline && !rc.ctx()->Done()) {
      s = js_PublishAsyncComplete(setup.async_js, &wait);
    }
    if (s != NATS_OK) {
      if (rc.ctx()->Done()) return Cancelled(rc);
      return base::Error("async publishes did not complete in time");
    }
    if (setup.acks->failed > 0) {
      const auto [subject, reason] = setup.acks->FirstFailure();
      return base::Error::Wrap("async publish failed for subject " + base::Quote(subject), base::Error(reason));
    }
    log_.Info(std::to_string(spec_.count) + " async publishes completed");
    return base::Ok();
  }
  if (!setup.jetstream && spec_.flush == kFlushAfterAll) {
    const auto start = Clock::now();
    FlushInSlices(nc, rc);
    journal_->TrackFlushDurationAfterAllMsgs(Clock::now() - start);
    if (auto last = LastConnectionError(nc); !last.ok()) return last;
  }
  return base::Ok();
}

}  // namespace zorv::testingclient
