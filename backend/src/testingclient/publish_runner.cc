#include "testingclient/publish_runner.h"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/duration_parse.h"
#include "base/duration_text.h"
#include "base/mutex.h"
#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "natsutil/header_check.h"
#include "natsutil/jetstream_context.h"
#include "natsutil/owners.h"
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

base::Status PublishFailure(natsConnection* nc) {
  base::Status last = natsutil::LastConnectionError(nc);
  return last.ok() ? last : base::Error::Wrap("failed to publish", last.error());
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
    base::MutexLock lock(tally_mu_);
    journal_ = std::move(journal);
    header_size_ = header_size;
  }

  // Before the message is handed to the client: its acknowledgement may
  // come before the publish call returns.
  void Expect(const natsMsg* msg, int64_t size) {
    refs_.fetch_add(1, std::memory_order_relaxed);
    if (header_size_) return;
    base::MutexLock lock(mu_);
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
      base::MutexLock lock(tally_mu_);
      rest = std::exchange(tally_, {});
      journal = std::move(journal_);
    }
    if (journal) journal->Track(rest);
  }

  // The run lets go; callbacks still to come keep the object.
  void Release() { Unref(1); }

  // The first refusal: the subject it came for and the server's reason.
  std::pair<std::string, std::string> FirstFailure() {
    base::MutexLock lock(mu_);
    return {first_failure_subject_, first_failure_};
  }

  static void OnAck(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
    auto* self = static_cast<AsyncAcks*>(closure);
    self->Acknowledged(natsutil::MsgPtr(msg), pa != nullptr, pae);
    self->Unref(1);  // last: the object may be gone after it
  }

 private:
  AsyncAcks() = default;
  ~AsyncAcks() = default;

  void Acknowledged(natsutil::MsgPtr msg, bool acked_now, const jsPubAckErr* pae) {
    const std::optional<int64_t> size = SizeOf(msg.get());
    if (acked_now) {
      if (size) Count(*size);
      acked.fetch_add(1, std::memory_order_relaxed);
    } else if (pae) {
      RecordFailure(msg.get(), pae);
    }
  }

  void Unref(int64_t n) {
    if (n > 0 && refs_.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }

  std::optional<int64_t> SizeOf(const natsMsg* msg) {
    if (!msg) return std::nullopt;
    if (header_size_) {
      const char* subject = natsMsg_GetSubject(msg);
      return static_cast<int64_t>(subject ? std::strlen(subject) : 0) + natsMsg_GetDataLength(msg) + *header_size_;
    }
    base::MutexLock lock(mu_);
    auto it = pending_sizes_.find(msg);
    if (it == pending_sizes_.end()) return std::nullopt;
    const int64_t size = it->second;
    pending_sizes_.erase(it);
    return size;
  }

  void ForgetSize(const natsMsg* msg) {
    if (header_size_) return;
    base::MutexLock lock(mu_);
    pending_sizes_.erase(msg);
  }

  // The journal is called outside the lock, so that Finish never waits for
  // a callback that stalls in it.
  void Count(int64_t size) {
    PublishTally due;
    std::shared_ptr<PublishRunJournal> journal;
    {
      base::MutexLock lock(tally_mu_);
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
    base::MutexLock lock(mu_);
    if (failed.fetch_add(1) != 0) return;
    first_failure_subject_ = msg ? natsMsg_GetSubject(msg) : "";
    first_failure_ = pae->ErrText ? pae->ErrText : natsStatus_GetText(pae->Err);
  }

  std::atomic<int64_t> refs_{1};
  std::optional<int64_t> header_size_;  // set before the first publish
  base::Mutex mu_;
  std::unordered_map<const natsMsg*, int64_t> pending_sizes_ GUARDED_BY(mu_);
  std::string first_failure_subject_ GUARDED_BY(mu_);
  std::string first_failure_ GUARDED_BY(mu_);
  // Taken by acknowledgements only (and Start and Finish, before and after
  // them), so the publishing loop never waits for it.
  base::Mutex tally_mu_;
  std::shared_ptr<PublishRunJournal> journal_ GUARDED_BY(tally_mu_);  // none before Start and after Finish
  PublishTally tally_ GUARDED_BY(tally_mu_);
  TallyPacing pacing_ GUARDED_BY(tally_mu_) = TallyPacing(/*each_message=*/false);
};

}  // namespace

struct PublishRunner::Setup {
  natsutil::ConnectionPtr conn;
  nanoseconds pause{0};
  bool jetstream = false;
  bool async = false;
  natsutil::JetStreamContextPtr js;
  natsutil::JsCtxPtr async_js;  // own context, with the acknowledgement callback
  AsyncAcks* acks = nullptr;    // the run's reference
  std::string expect_stream;
  jsPubOptions pub_options{};  // JetStream: the expected stream, if any
  std::string ttl_text;        // empty: no time-to-live
  int64_t count = 1;

  ~Setup() {
    if (!acks) return;
    if (async_js) {
      // Publishes still pending are taken back, so that no callback starts
      // after this.
      natsMsgList pending{};
      if (js_PublishAsyncGetPendingList(&pending, async_js.get()) == NATS_OK) {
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
      (void)js_PublishAsyncComplete(async_js.get(), &wait);
    }
    acks->Finish();
    async_js.reset();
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
  if (auto s = journal_->StartRunPhase(); !s.ok()) return s;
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
    jsPubOptions_Init(&setup.pub_options);
    if (!setup.expect_stream.empty()) setup.pub_options.ExpectStream = setup.expect_stream.c_str();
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
      jsCtx* async_js = nullptr;
      const natsStatus s = natsConnection_JetStream(&async_js, setup.js->connection()->raw(), &options);
      setup.async_js.reset(async_js);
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

// A nats.c message with header (and time-to-live, for JetStream).
base::Result<natsutil::MsgPtr> BuildMsg(const std::string& subject, const std::string& payload,
                                        const MessageHeaderValues& header, const std::string& ttl) {
  natsMsg* raw = nullptr;
  natsStatus s = natsMsg_Create(&raw, subject.c_str(), nullptr, payload.data(), static_cast<int>(payload.size()));
  natsutil::MsgPtr msg(raw);
  for (const auto& [key, values] : header) {
    for (const std::string& value : values) {
      if (auto checked = natsutil::CheckHeaderField(key, value); !checked.ok()) return checked.error();
      if (s == NATS_OK) s = natsMsgHeader_Add(msg.get(), key.c_str(), value.c_str());
    }
  }
  if (s == NATS_OK && !ttl.empty()) s = natsMsgHeader_Set(msg.get(), kTtlHeader, ttl.c_str());
  if (s != NATS_OK) return natsutil::NatsError(s);
  return msg;
}

base::Status PublishFailed(natsStatus s, jsErrCode code = static_cast<jsErrCode>(0)) {
  return base::Error::Wrap("failed to publish", base::Error(JetStreamErrorText(s, code)));
}

base::Status Published(natsStatus s) {
  return s == NATS_OK ? base::Ok() : base::Error::Wrap("failed to publish", natsutil::PublishError(s));
}

base::Status WithSubjectChecked(const std::string& subject, const base::Status& line_fits) {
  // A subject is checked as it will be sent: white space in it would be
  // read as a reply subject, CR LF as further protocol lines.
  if (auto checked = natsutil::CheckPublishSubject(subject); !checked.ok()) {
    return base::Error::Wrap("failed to publish", checked.error());
  }
  if (!line_fits.ok()) return base::Error::Wrap("failed to publish", line_fits.error());
  return base::Ok();
}

// The check of a subject before its message is made. A line longer than the
// server takes would end the connection; the sizes are not known yet, their
// largest is assumed.
std::function<base::Status(const std::string&)> SubjectCheckFor(const natsutil::ConnectionPtr& sender,
                                                                bool jetstream) {
  constexpr size_t kUnknown = natsutil::kUnknownSize;
  if (jetstream) {
    return [&sender](const std::string& subject) {
      return WithSubjectChecked(subject, sender->CheckRequestLine(subject, kUnknown, true, kUnknown));
    };
  }
  return [](const std::string& subject) {
    return WithSubjectChecked(subject, natsutil::CheckPublishLine({subject, 0, true, kUnknown, kUnknown}));
  };
}

// The first refusal of an asynchronous run, if any; logged when a logger is
// given.
base::Status AsyncFailure(AsyncAcks& acks, const logging::Logger* log = nullptr) {
  if (acks.failed == 0) return base::Ok();
  const auto [subject, reason] = acks.FirstFailure();
  if (log != nullptr) log->Error("failed to publish message: " + reason);
  return base::Error::Wrap("async publish failed for subject " + base::Quote(subject), base::Error(reason));
}

base::Status Connected(const natsutil::Connection& sender) {
  base::Status up = sender.RequireConnected();
  return up.ok() ? up : base::Error::Wrap("failed to publish", up.error());
}

base::Status FlushEach(natsConnection* nc, const RunnerContext& rc) {
  FlushInSlices(nc, rc);
  return PublishFailure(nc);
}

}  // namespace

// The message the loop sends next. Its parts are kept from one message to
// the next; only a part a template varies is made anew.
struct PublishRunner::Message {
  MessageVars vars;  // vars.subject is the subject
  std::string payload;
  MessageHeaderValues header;
};

namespace {

// One message as a sending mode sees it.
struct Outgoing {
  const std::string& subject;
  const std::string& payload;
  const MessageHeaderValues& header;
  int64_t size;
};

}  // namespace

// How the run's messages are handed over, chosen once before the loop: core
// NATS with or without a header, flushed after each message or after all;
// JetStream awaiting each acknowledgement or counting them as they come.
struct PublishRunner::Mode {
  // Sends one message; a mode that flushes after each message flushes here.
  std::function<base::Status(const Outgoing&)> send;
  std::function<base::Status()> before_each;  // none: nothing to check
  std::function<base::Status()> after_all;    // none: nothing to do
  bool waits_each = false;                    // a flush or an acknowledgement after each message
  bool loop_counts = true;                    // false: the acknowledgements count the messages
};

namespace {

// Core NATS without a header: the payload is handed over as it is.
base::Status PublishPlain(natsConnection* nc, const Outgoing& m) {
  return Published(natsConnection_Publish(nc, m.subject.c_str(), m.payload.data(), static_cast<int>(m.payload.size())));
}

base::Status PublishWithHeader(natsConnection* nc, const Outgoing& m) {
  auto msg = BuildMsg(m.subject, m.payload, m.header, "");
  if (!msg.ok()) return base::Error::Wrap("failed to publish", msg.error());
  return Published(natsConnection_PublishMsg(nc, msg->get()));
}

base::Status PublishAwaitingAck(jsCtx* js, jsPubOptions& options, const std::string& ttl, const Outgoing& m) {
  auto msg = BuildMsg(m.subject, m.payload, m.header, ttl);
  if (!msg.ok()) return base::Error::Wrap("failed to publish", msg.error());
  jsPubAck* ack = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus s = js_PublishMsg(&ack, js, msg->get(), &options, &code);
  const natsutil::PubAckPtr owned_ack(ack);
  return s == NATS_OK ? base::Ok() : PublishFailed(s, code);
}

// Hands the message to the client, which takes it over when it accepts it;
// the acknowledgement may come before the call returns.
base::Status PublishAsync(jsCtx* js, AsyncAcks& acks, jsPubOptions& options, const std::string& ttl,
                          const Outgoing& m) {
  auto built = BuildMsg(m.subject, m.payload, m.header, ttl);
  if (!built.ok()) return base::Error::Wrap("failed to publish", built.error());
  natsMsg* msg = built->release();
  const natsMsg* handed = msg;
  acks.Expect(handed, m.size);
  const natsStatus s = js_PublishMsgAsync(js, &msg, &options);
  const natsutil::MsgPtr not_taken(msg);  // null when the client took it
  if (s != NATS_OK) acks.Forget(handed);
  return Published(s);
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

// A part whose template has no actions is the same for every message: it is
// made once here, and no template time is counted for it.
base::Status PublishRunner::MakeConstantParts(const ConstantParts& constant, Message& message) const {
  if (constant.subject) message.vars.subject = *constant.subject;
  if (constant.payload) message.payload = *constant.payload;
  if (header_engine_ && constant.header) {
    auto built = header_engine_->Execute(message.vars.message_vars);
    if (!built.ok()) return base::Error::Wrap("failed to execute header templates", built.error());
    message.header = std::move(built).value();
  }
  return base::Ok();
}

// The steps that make the other parts for each message, in this order:
// subject (and its check), data, header.
std::vector<PublishRunner::MakePart> PublishRunner::VaryingParts(RunnerContext& rc, const ConstantParts& constant,
                                                                 const SubjectCheck& check_subject) const {
  std::vector<MakePart> parts;
  if (!constant.subject) {
    parts.push_back([this, &check_subject](Message& m, PublishTally& tally) -> base::Status {
      const auto start = Clock::now();
      auto subject = subject_engine_.Execute(m.vars.subject_vars);
      tally.subject_template += Clock::now() - start;
      if (!subject.ok()) return base::Error::Wrap("failed to execute subject template", subject.error());
      m.vars.subject = std::move(subject).value();
      return check_subject(m.vars.subject);
    });
  }
  if (!constant.payload) {
    parts.push_back([this, &rc](Message& m, PublishTally& tally) -> base::Status {
      const auto start = Clock::now();
      auto data = data_engine_->Execute(rc.CollectionBasePath(), m.vars.message_vars);
      tally.data_template += Clock::now() - start;
      if (!data.ok()) return base::Error::Wrap("failed to execute data template", data.error());
      m.payload = std::move(data).value();
      return base::Ok();
    });
  }
  if (header_engine_ && !constant.header) {
    parts.push_back([this](Message& m, PublishTally& tally) -> base::Status {
      const auto start = Clock::now();
      auto built = header_engine_->Execute(m.vars.message_vars);
      tally.headers_template += Clock::now() - start;
      if (!built.ok()) return base::Error::Wrap("failed to execute header templates", built.error());
      m.header = std::move(built).value();
      return base::Ok();
    });
  }
  return parts;
}

// plain: core NATS messages have no header.
PublishRunner::Mode PublishRunner::ChooseMode(RunnerContext& rc, Setup& setup, bool plain) const {
  if (setup.async) return AsyncMode(rc, setup);
  Mode mode;
  if (setup.jetstream) {
    mode.send = [&setup](const Outgoing& m) {
      return PublishAwaitingAck(setup.js->raw(), setup.pub_options, setup.ttl_text, m);
    };
    mode.waits_each = true;
    return mode;
  }
  natsConnection* nc = setup.conn->raw();
  auto* publish = plain ? &PublishPlain : &PublishWithHeader;
  if (spec_.flush == kFlushAfterEach) {
    mode.send = [nc, publish, &rc](const Outgoing& m) {
      if (base::Status sent = publish(nc, m); !sent.ok()) return sent;
      return FlushEach(nc, rc);
    };
    mode.waits_each = true;
    return mode;
  }
  mode.send = [nc, publish](const Outgoing& m) { return publish(nc, m); };
  if (spec_.flush == kFlushAfterAll) mode.after_all = [this, nc, &rc] { return FlushAfterAll(nc, rc); };
  return mode;
}

PublishRunner::Mode PublishRunner::AsyncMode(RunnerContext& rc, Setup& setup) const {
  Mode mode;
  mode.before_each = [this, &setup] { return AsyncFailure(*setup.acks, &log_); };
  mode.send = [&setup](const Outgoing& m) {
    return PublishAsync(setup.async_js.get(), *setup.acks, setup.pub_options, setup.ttl_text, m);
  };
  mode.after_all = [this, &rc, &setup] { return AwaitAcks(rc, setup); };
  mode.loop_counts = false;  // an asynchronous publish is counted by its acknowledgement
  return mode;
}

base::Status PublishRunner::FlushAfterAll(natsConnection* nc, const RunnerContext& rc) const {
  const auto start = Clock::now();
  FlushInSlices(nc, rc);
  journal_->TrackFlushDurationAfterAllMsgs(Clock::now() - start);
  return PublishFailure(nc);
}

base::Status PublishRunner::AwaitAcks(const RunnerContext& rc, Setup& setup) const {
  const int64_t open = setup.count - setup.acks->acked - setup.acks->failed;
  log_.Info("Waiting for async publishes to complete... currently open: " + std::to_string(open));
  jsPubOptions wait;
  jsPubOptions_Init(&wait);
  wait.MaxWait = kWaitSliceMillis;
  const auto deadline = Clock::now() + kAsyncCompleteTimeout;
  natsStatus s = NATS_TIMEOUT;
  while (s == NATS_TIMEOUT && Clock::now() < deadline && !rc.ctx()->Done()) {
    s = js_PublishAsyncComplete(setup.async_js.get(), &wait);
  }
  if (s != NATS_OK) {
    if (rc.ctx()->Done()) return Cancelled(rc);
    return base::Error("async publishes did not complete in time");
  }
  if (base::Status failed = AsyncFailure(*setup.acks); !failed.ok()) return failed;
  log_.Info(std::to_string(spec_.count) + " async publishes completed");
  return base::Ok();
}

base::Status PublishRunner::PublishAll(RunnerContext& rc, Setup& setup) {
  Message message;
  const ConstantParts constant = FindConstantParts();
  if (base::Status made = MakeConstantParts(constant, message); !made.ok()) return made;
  if (setup.async) {
    setup.acks->Start(journal_, constant.header ? std::optional(MessageSize("", "", "", message.header))
                                                : std::nullopt);
  }
  // A templated header always has a key: only a constant one can be empty.
  const Mode mode = ChooseMode(rc, setup, /*plain=*/constant.header && message.header.empty());
  const natsutil::ConnectionPtr& sender = setup.jetstream ? setup.js->connection() : setup.conn;
  const SubjectCheck check_subject = SubjectCheckFor(sender, setup.jetstream);
  const std::vector<MakePart> varying = VaryingParts(rc, constant, check_subject);
  const bool pausing = setup.pause.count() > 0;
  // A loop that waits after each message anyway (a pause, a flush, an
  // acknowledgement) looks at its connection and records its counts for
  // every message; a loop that only hands messages to the client does both
  // every kCheckEvery messages, from the first on, and once more at its end.
  const bool each_message = mode.waits_each || pausing;
  TallyRecorder tally(journal_.get(), each_message);

  if (rc.ctx()->Done()) return Cancelled(rc);
  if (constant.subject) {
    if (base::Status checked = check_subject(message.vars.subject); !checked.ok()) return checked;
  }
  for (int64_t i = 0; i < setup.count; ++i) {
    if (rc.ctx()->Done()) return Cancelled(rc);
    if (mode.before_each) {
      if (base::Status failed = mode.before_each(); !failed.ok()) return failed;
    }
    message.vars.count = i + 1;
    for (const MakePart& make : varying) {
      if (base::Status made = make(message, tally.tally()); !made.ok()) return made;
    }
    const int64_t size = MessageSize(message.vars.subject, "", message.payload, message.header);
    // While the server is gone the client would keep messages for later:
    // the run fails instead. Between two looks at the connection at most
    // kCheckEvery messages can reach that buffer, and the look after the
    // loop fails the run then.
    if (each_message || i % kCheckEvery == 0) {
      if (base::Status up = Connected(*sender); !up.ok()) return up;
    }
    if (base::Status sent = mode.send({message.vars.subject, message.payload, message.header, size}); !sent.ok()) {
      return sent;
    }
    if (mode.loop_counts) tally.MessageSent(size);
    if (pausing && i < setup.count - 1 && rc.ctx()->WaitFor(setup.pause)) return Cancelled(rc);
  }
  tally.Record();
  if (!each_message) {
    if (base::Status up = Connected(*sender); !up.ok()) return up;
  }
  return mode.after_all ? mode.after_all() : base::Ok();
}

}  // namespace zorv::testingclient
