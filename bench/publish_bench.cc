// Publish runs through the orchestrator against a real nats-server, each in
// paired rounds with a raw nats.c loop that publishes the same messages over
// its own connection; the figures are the run's rate over the loop's.
#include <nats/nats.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "fail.h"
#include "natsutil/connection.h"
#include "natsutil/library.h"
#include "paired.h"
#include "platform/env.h"
#include "support/connected_services.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "testingclient/run_services.h"

namespace zorv {
namespace {

using bench::Check;
using bench::Die;

// Destruction runs from the last member to the first, so the raw connection and the run services
// are gone before the connected services, and the server goes last. js has no destructor to free
// it; Main does so while raw is still open.
struct Bench {
  std::unique_ptr<testsupport::NatsServer> server;
  testsupport::ConnectedServices connected;
  testsupport::TempDir collection;
  std::string connection_id;
  std::shared_ptr<testingclient::RunServices> runs;
  natsutil::ConnectionPtr raw;
  jsCtx* js = nullptr;
  const std::string payload = std::string(128, 'p');
  // Raised by TimeRun and set back to 0 by Compare, so it covers one comparison at a time.
  int failed_runs = 0;
};

// Waits for the server's answer, so the stream has been dealt with before the caller starts its
// clock. The reply is the caller's to free.
void Purge(Bench& b) {
  natsMsg* reply = nullptr;
  if (natsConnection_RequestString(&reply, b.raw->raw(), "$JS.API.STREAM.PURGE.BENCH", "", 10000) == NATS_OK) {
    natsMsg_Destroy(reply);
  }
}

// Milliseconds of one run of the manifest spec, from the start request to
// its end; a run that fails is counted in b.failed_runs and took forever.
double TimeRun(Bench& b, const std::string& spec) {
  const std::string manifest =
      "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: bench\nspec:\n" + spec;
  // Declared outside the timed lambda so that the run's error outlives it.
  std::string error;
  const double ms = bench::TimeMs([&] {
    auto id = b.runs->orchestrator->StartManifest(
        {b.connection_id, "c0000000-0000-4000-8000-000000000001", "bench.yaml", manifest});
    if (!id.ok()) Die("the run did not start: " + id.error().message());
    // StartManifest does not mark the end of the run; this wait does. The lookup of the stored run
    // that follows still falls inside the timed part.
    b.runs->orchestrator->WaitForIdle();
    auto run = b.runs->storage->GetRun(*id);
    if (run.ok()) error = run->run_phase_error;
  });
  if (error.empty()) return ms;
  std::fprintf(stderr, "publish bench: the run failed: %s\n", error.c_str());
  ++b.failed_runs;
  // Infinity rather than the measured time, so that a run that broke off early cannot pass for a
  // fast one.
  return std::numeric_limits<double>::infinity();
}

// A run and its raw loop in paired rounds; the figure is the run's rate
// over the loop's (none for a round whose run failed), and runs that failed
// are a figure of their own that misses.
void Compare(Bench& b, const std::string& figure, const std::function<double()>& run,
             const std::function<double()>& raw, std::optional<bench::Target> target) {
  // The counter lives in b and is shared by all comparisons; without the reset, failures of an
  // earlier figure would be reported again under this one.
  b.failed_runs = 0;
  bench::Rounds rounds(figure);
  rounds.Add("run", run);
  rounds.Add("raw loop", raw);
  // "run" and "raw loop" must match the names given to Add above, as the figure finds its two
  // sides by them.
  rounds.Figure(figure + ", × a raw nats.c loop", bench::Speed("run", "raw loop"), target);
  rounds.Run();
  // Has to come after rounds.Run(), which is when TimeRun does its counting. With a limit of 0, a
  // single failed run misses the target.
  if (b.failed_runs > 0) bench::Report(figure + ", runs that failed", b.failed_runs, "", bench::AtMost(0));
}

// extra stands between count and data and must bring its own two-space indent and closing newline
// to stay valid YAML under "spec:".
std::string Spec(const std::string& subject, int64_t count, const std::string& payload, const std::string& extra) {
  return "  subject:\n    fromString: " + subject + "\n  count: " + std::to_string(count) + "\n" + extra +
         "  data:\n    fromString: " + payload + "\n";
}

int Main() {
  const int64_t count = static_cast<int64_t>(bench::EnvNumber("BENCH_PUBLISH_MESSAGES", 1'000'000));
  const int64_t sync_count = static_cast<int64_t>(bench::EnvNumber("BENCH_PUBLISH_SYNC_MESSAGES", 20'000));
  // The library is opened before any connection is made, by the services or by the raw side.
  if (base::Status started = natsutil::OpenLibrary(); !started.ok()) Die(started.error().message());
  Bench b;
  auto server = testsupport::NatsServer::Start();
  if (!server.ok()) Die("nats-server: " + server.error().message());
  b.server = std::move(server).value();
  if (auto opened = b.connected.Open(); !opened.ok()) Die("services: " + opened.error().message());
  b.connection_id = b.connected.AddConnection(b.server->url(), "app", "app-secret");
  const std::string folder = b.collection.path();
  b.runs = testingclient::BuildRunServices(
      platform::Env::Default(), base::Context::WithCancel(base::Context::Background()), b.connected.manager().get(),
      b.connected.db(), [folder](const std::string&) -> base::Result<std::string> { return folder; },
      logging::Logger());
  auto raw = natsutil::Connection::Connect(testsupport::UserConnectOptions(b.server->url(), "app", "app-secret"));
  if (!raw.ok()) Die("raw connection: " + raw.error().message());
  b.raw = std::move(raw).value();
  Check(natsConnection_JetStream(&b.js, b.raw->raw(), nullptr), "jetstream");
  natsMsg* reply = nullptr;
  // Only subjects below bench.js. reach the stream, so the bench.core comparisons run without
  // storage, and memory storage keeps the disk out of the others.
  Check(natsConnection_RequestString(&reply, b.raw->raw(), "$JS.API.STREAM.CREATE.BENCH",
                                     R"({"name":"BENCH","subjects":["bench.js.>"],"storage":"memory"})", 5000),
        "create stream");
  natsMsg_Destroy(reply);
  natsConnection* nc = b.raw->raw();
  const std::string& p = b.payload;
  const int len = static_cast<int>(p.size());
  std::printf("publish runs of %zu-byte messages\n", p.size());

  const std::string core_all = Spec("bench.core", count, p, "  flush: afterAll\n");
  // The lambdas hold references to locals such as core_all, which is fine because Compare runs all
  // its rounds before it returns. The target of 0.8 means that, against a raw loop of 800 ms, the
  // run may take up to 1000 ms.
  Compare(b, "publish run, core, " + bench::Count(count) + " messages", [&] { return TimeRun(b, core_all); },
          [&] {
            return bench::TimeMs([&] {
              for (int64_t i = 0; i < count; ++i) {
                Check(natsConnection_Publish(nc, "bench.core", p.data(), len), "publish");
              }
              // Publishing alone may only fill the client's buffer; the flush makes the loop wait
              // for the server, to match afterAll in the run's spec.
              Check(natsConnection_FlushTimeout(nc, 10000), "flush");
            });
          },
          bench::AtLeast(0.8));

  const std::string core_each = Spec("bench.core", sync_count, p, "  flush: afterEach\n");
  // A flush per message means a round trip per message, so this uses the smaller count. Without a
  // target the figure is reported but not judged.
  Compare(b, "publish run, core, flush after each, " + bench::Count(sync_count) + " messages",
          [&] { return TimeRun(b, core_each); },
          [&] {
            return bench::TimeMs([&] {
              for (int64_t i = 0; i < sync_count; ++i) {
                Check(natsConnection_Publish(nc, "bench.core", p.data(), len), "publish");
                natsConnection_FlushTimeout(nc, 10000);
              }
            });
          },
          std::nullopt);

  const std::string js_async =
      Spec("bench.js.async", count, p, "  jetstream:\n    enabled: true\n    publishMode: async\n");
  Compare(b, "publish run, JetStream async, " + bench::Count(count) + " messages",
          [&] {
            // Purging comes before the timed call, here and in the raw loop, so each side starts
            // on an empty stream and neither pays for the emptying.
            Purge(b);
            return TimeRun(b, js_async);
          },
          [&] {
            Purge(b);
            return bench::TimeMs([&] {
              for (int64_t i = 0; i < count; ++i) {
                Check(js_PublishAsync(b.js, "bench.js.async", p.data(), len, nullptr), "async publish");
              }
              jsPubOptions wait;
              jsPubOptions_Init(&wait);
              // The publishes return ahead of their acknowledgements. Waiting for the outstanding
              // ones, for at most 60,000 ms, brings the storing of the messages into the loop's
              // time.
              wait.MaxWait = 60000;
              Check(js_PublishAsyncComplete(b.js, &wait), "async complete");
            });
          },
          bench::AtLeast(0.8));

  const std::string js_sync =
      Spec("bench.js.sync", sync_count, p, "  jetstream:\n    enabled: true\n    publishMode: sync\n");
  Compare(b, "publish run, JetStream sync, " + bench::Count(sync_count) + " messages",
          [&] {
            Purge(b);
            return TimeRun(b, js_sync);
          },
          [&] {
            Purge(b);
            return bench::TimeMs([&] {
              for (int64_t i = 0; i < sync_count; ++i) {
                // Each synchronous publish waits for its acknowledgement and leaves it to the
                // caller, so it is freed on every pass.
                jsPubAck* ack = nullptr;
                Check(js_Publish(&ack, b.js, "bench.js.sync", p.data(), len, nullptr, nullptr), "sync publish");
                jsPubAck_Destroy(ack);
              }
            });
          },
          std::nullopt);
  Purge(b);

  // Users go before what they use: the context before the raw connection, and the run services
  // before the manager and database they were built on.
  jsCtx_Destroy(b.js);
  b.runs.reset();
  b.connected.Close();
  return 0;
}

}  // namespace
}  // namespace zorv

int main() { return zorv::Main(); }
