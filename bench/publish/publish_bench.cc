// Publish runs through the orchestrator against a real nats-server, each
// next to a raw nats.c loop that publishes the same messages over its own
// connection. Prints messages per second of both and the ratio.
#include <nats/nats.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

#include "natsutil/connection.h"
#include "support/connected_services.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "testingclient/run_services.h"

namespace zorv {
namespace {

using Clock = std::chrono::steady_clock;

// Unset and empty variables both give the fallback, because the first character is looked at
// before atoll runs. A plain "0" is a value of its own, and text without leading digits also
// converts to 0.
int64_t EnvCount(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoll(value) : fallback;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Members are destroyed in reverse order of declaration, so the raw connection goes first, then
// the run services, the folder, the connected services and, last, the server they talk to. js is a
// bare pointer that no destructor frees, so Main destroys it by hand while raw is still open.
struct Bench {
  std::unique_ptr<testsupport::NatsServer> server;
  testsupport::ConnectedServices connected;
  testsupport::TempDir collection;
  std::string connection_id;
  std::shared_ptr<testingclient::RunServices> runs;
  natsutil::ConnectionPtr raw;
  jsCtx* js = nullptr;
  const std::string payload = std::string(128, 'p');
};

// Turns a nats.c status into a bool and prints the reason. Inside the raw loops a false ends the
// loop early, which TimeRaw passes on as 0 seconds.
bool Check(natsStatus s, const char* what) {
  if (s == NATS_OK) return true;
  std::fprintf(stderr, "%s: %s\n", what, natsStatus_GetText(s));
  return false;
}

// Empties the stream through the JetStream API and waits up to 10 s for the answer, so that
// messages stored by one measurement do not weigh on the next. A reply belongs to the caller,
// hence the destroy; without one there is nothing to free.
void Purge(Bench& b) {
  natsMsg* reply = nullptr;
  if (natsConnection_RequestString(&reply, b.raw->raw(), "$JS.API.STREAM.PURGE.BENCH", "", 10000) == NATS_OK) {
    natsMsg_Destroy(reply);
  }
}

// Seconds of one run of the manifest spec, from the start request to its end.
double TimeRun(Bench& b, const std::string& spec, std::string* error) {
  // The spec text goes in as it is, so its lines must already carry the two spaces that nest them
  // under "spec:".
  const std::string manifest =
      "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: bench\nspec:\n" + spec;
  const auto start = Clock::now();
  auto id = b.runs->orchestrator->StartManifest(
      {b.connection_id, "c0000000-0000-4000-8000-000000000001", "bench.yaml", manifest});
  // A run that did not start gives 0 seconds along with its message; Report treats either one as a
  // failure.
  if (!id.ok()) {
    *error = id.error().message();
    return 0;
  }
  b.runs->orchestrator->WaitForIdle();
  const double seconds = Seconds(Clock::now() - start);
  // The stored run is read after the clock has stopped, so the lookup is not part of the time. An
  // empty run_phase_error clears the caller's string, which is how Report knows the run went well.
  auto run = b.runs->storage->GetRun(*id);
  if (run.ok()) *error = run->run_phase_error;
  // The variable only has to exist: even an empty value turns the line with the phases on.
  if (run.ok() && std::getenv("BENCH_PUBLISH_PHASES")) {
    std::printf("  total %.3f s  setup %.3f s  run phase %.3f s\n", seconds, Seconds(run->setup_phase_duration),
                Seconds(run->run_phase_duration));
  }
  return seconds;
}

// User and system time of the whole process (all its threads).
double ProcessCpuSeconds() {
  rusage usage{};
  // RUSAGE_SELF leaves child processes out. The orchestrator and the raw loop both work in this
  // process, so the difference of two readings gives the cost of whichever ran between them.
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A failed loop gives 0 instead of the time it took, so a loop cut short cannot pass for a fast
// one.
double TimeRaw(const std::function<bool()>& loop) {
  const auto start = Clock::now();
  if (!loop()) return 0;
  return Seconds(Clock::now() - start);
}

void Report(const char* mode, int64_t count, double run_seconds, double raw_seconds, const std::string& error) {
  // Zero times are turned away here, before they become divisors below.
  if (!error.empty() || run_seconds <= 0 || raw_seconds <= 0) {
    std::printf("%-34s failed: %s\n", mode, error.empty() ? "no time measured" : error.c_str());
    return;
  }
  // With 1,000,000 messages, a run of 2.0 s and a raw loop of 1.6 s give 500,000 and 625,000
  // msg/s, a ratio of 0.80. Above 1 the run was the faster one.
  const double run_rate = count / run_seconds;
  const double raw_rate = count / raw_seconds;
  std::printf("%-34s %9lld msgs  run %10.0f msg/s  raw %10.0f msg/s  ratio %.2f\n", mode, static_cast<long long>(count),
              run_rate, raw_rate, run_rate / raw_rate);
}

// Builds the YAML below "spec:". extra is pasted between count and data, so it needs its own
// two-space indent and a closing newline, or the data key would end up on its last line.
std::string Spec(const std::string& subject, int64_t count, const std::string& payload, const std::string& extra) {
  return "  subject:\n    fromString: " + subject + "\n  count: " + std::to_string(count) + "\n" + extra +
         "  data:\n    fromString: " + payload + "\n";
}

int Main() {
  const int64_t count = EnvCount("BENCH_PUBLISH_MESSAGES", 1'000'000);
  const int64_t sync_count = EnvCount("BENCH_PUBLISH_SYNC_MESSAGES", 20'000);
  Bench b;
  auto server = testsupport::NatsServer::Start();
  if (!server.ok()) {
    std::fprintf(stderr, "nats-server: %s\n", server.error().message().c_str());
    return 1;
  }
  b.server = std::move(server).value();
  if (!b.connected.Open().ok()) return 1;
  b.connection_id = b.connected.AddConnection(b.server->url(), "app", "app-secret");
  const std::string folder = b.collection.path();
  // The folder callback answers the same temporary directory whatever it is asked for, and holds
  // its own copy of the path.
  b.runs = testingclient::BuildRunServices(
      base::Context::WithCancel(base::Context::Background()), b.connected.manager().get(), b.connected.db(),
      [folder](const std::string&) -> base::Result<std::string> { return folder; }, logging::Logger());
  auto raw = natsutil::Connection::Connect(testsupport::UserConnectOptions(b.server->url(), "app", "app-secret"));
  if (!raw.ok()) return 1;
  b.raw = std::move(raw).value();
  if (!Check(natsConnection_JetStream(&b.js, b.raw->raw(), nullptr), "jetstream")) return 1;
  natsMsg* reply = nullptr;
  // The stream takes in bench.js.> only, so messages to bench.core are plain core NATS and are not
  // stored. Memory storage keeps the disk out of the JetStream figures.
  if (!Check(natsConnection_RequestString(&reply, b.raw->raw(), "$JS.API.STREAM.CREATE.BENCH",
                                          R"({"name":"BENCH","subjects":["bench.js.>"],"storage":"memory"})", 5000),
             "create stream")) {
    return 1;
  }
  natsMsg_Destroy(reply);
  natsConnection* nc = b.raw->raw();
  const std::string& p = b.payload;
  const int len = static_cast<int>(p.size());
  std::printf("publish runs of %zu-byte messages, each beside a raw nats.c loop\n", p.size());

  std::string error;
  // A positive BENCH_PUBLISH_PAIRS replaces the single measurements further down: this branch
  // prints its own medians and returns.
  if (const int64_t pairs = EnvCount("BENCH_PUBLISH_PAIRS", 0); pairs > 0) {
    // Runs and raw loops taken in turns; the medians of the paired ratios.
    std::vector<double> core, async, core_cpu;
    for (int64_t k = 0; k < pairs; ++k) {
      double cpu = ProcessCpuSeconds();
      const double run_core = TimeRun(b, Spec("bench.core", count, p, "  flush: afterAll\n"), &error);
      const double run_cpu = ProcessCpuSeconds() - cpu;
      cpu = ProcessCpuSeconds();
      const double raw_core = TimeRaw([&] {
        for (int64_t i = 0; i < count; ++i) natsConnection_Publish(nc, "bench.core", p.data(), len);
        // Publishing may leave data in the client's buffer. The flush waits for the server's
        // answer, so the time covers the delivery of the whole batch, as the run's afterAll flush
        // does.
        return Check(natsConnection_FlushTimeout(nc, 10000), "flush");
      });
      // CPU of the loop over CPU of the run: 0.6 s against 0.8 s gives 0.75, so a value below 1
      // means that the run used more.
      core_cpu.push_back((ProcessCpuSeconds() - cpu) / run_cpu);
      // Both sides send the same count, so the inverted times are the ratio of the rates: 1.6 s
      // raw over 2.0 s run is 0.8.
      core.push_back(raw_core / run_core);
      Purge(b);
      const std::string async_spec =
          Spec("bench.js.async", count, p, "  jetstream:\n    enabled: true\n    publishMode: async\n");
      const double run_async = TimeRun(b, async_spec, &error);
      // The run has just filled the stream; the raw loop gets an empty one too.
      Purge(b);
      const double raw_async = TimeRaw([&] {
        for (int64_t i = 0; i < count; ++i) js_PublishAsync(b.js, "bench.js.async", p.data(), len, nullptr);
        jsPubOptions wait;
        jsPubOptions_Init(&wait);
        // js_PublishAsync returns before the acknowledgement comes, so the loop counts as done
        // only when the outstanding ones are in, with at most 60,000 ms to wait.
        wait.MaxWait = 60000;
        return Check(js_PublishAsyncComplete(b.js, &wait), "async complete");
      });
      async.push_back(raw_async / run_async);
      Purge(b);
    }
    // Sorting puts the median in the middle and the extremes at the ends. With 4 pairs the index
    // is 2, the third smallest value, not a mean of the middle two.
    std::sort(core_cpu.begin(), core_cpu.end());
    std::printf("core: CPU time of the raw loop / of the run, median %.2f [%.2f..%.2f]\n", core_cpu[pairs / 2],
                core_cpu.front(), core_cpu.back());
    std::sort(core.begin(), core.end());
    std::sort(async.begin(), async.end());
    std::printf("paired ratios (run speed / raw speed), %lld pairs: core median %.2f [%.2f..%.2f]  "
                "async median %.2f [%.2f..%.2f]\n", static_cast<long long>(pairs), core[core.size() / 2],
                core.front(), core.back(), async[async.size() / 2], async.front(), async.back());
    return 0;
  }
  double run = TimeRun(b, Spec("bench.core", count, p, "  flush: afterAll\n"), &error);
  // This loop stops when the last publish call returns, when data may still sit in the client's
  // buffer. The next loop adds the flush, and both are set against the same run time.
  double rawt = TimeRaw([&] {
    for (int64_t i = 0; i < count; ++i) {
      if (!Check(natsConnection_Publish(nc, "bench.core", p.data(), len), "publish")) return false;
    }
    return true;
  });
  Report("core, raw loop without flush", count, run, rawt, error);
  double raw_flush = TimeRaw([&] {
    for (int64_t i = 0; i < count; ++i) {
      if (!Check(natsConnection_Publish(nc, "bench.core", p.data(), len), "publish")) return false;
    }
    return Check(natsConnection_FlushTimeout(nc, 10000), "flush");
  });
  Report("core, flush after all", count, run, raw_flush, error);

  // Here each message costs a round trip to the server, hence the smaller count.
  const int64_t each_count = sync_count;
  run = TimeRun(b, Spec("bench.core", each_count, p, "  flush: afterEach\n"), &error);
  rawt = TimeRaw([&] {
    for (int64_t i = 0; i < each_count; ++i) {
      if (!Check(natsConnection_Publish(nc, "bench.core", p.data(), len), "publish")) return false;
      natsConnection_FlushTimeout(nc, 10000);
    }
    return true;
  });
  Report("core, flush after each", each_count, run, rawt, error);

  Purge(b);
  run =
      TimeRun(b, Spec("bench.js.async", count, p, "  jetstream:\n    enabled: true\n    publishMode: async\n"), &error);
  Purge(b);
  rawt = TimeRaw([&] {
    for (int64_t i = 0; i < count; ++i) {
      if (!Check(js_PublishAsync(b.js, "bench.js.async", p.data(), len, nullptr), "async publish")) return false;
    }
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 60000;
    return Check(js_PublishAsyncComplete(b.js, &wait), "async complete");
  });
  Report("JetStream async", count, run, rawt, error);

  Purge(b);
  run = TimeRun(b, Spec("bench.js.sync", sync_count, p, "  jetstream:\n    enabled: true\n    publishMode: sync\n"),
                &error);
  rawt = TimeRaw([&] {
    for (int64_t i = 0; i < sync_count; ++i) {
      // js_Publish waits for the server's acknowledgement and hands it to the caller, who must
      // free it for each message.
      jsPubAck* ack = nullptr;
      if (!Check(js_Publish(&ack, b.js, "bench.js.sync", p.data(), len, nullptr, nullptr), "sync publish"))
        return false;
      jsPubAck_Destroy(ack);
    }
    return true;
  });
  Report("JetStream sync", sync_count, run, rawt, error);
  Purge(b);

  // The context works on the raw connection and goes before it. The run services were built on the
  // manager and database of b.connected, so they are let go before Close.
  jsCtx_Destroy(b.js);
  b.runs.reset();
  b.connected.Close();
  return 0;
}

}  // namespace
}  // namespace zorv

int main() { return zorv::Main(); }
