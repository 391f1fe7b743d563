// Object transfers through zorv-backend next to a raw nats.c loop over the
// same chunks, in one run against one nats-server: the backend uploads a
// file into an object store and downloads it into a folder (each timed by
// its activity's start and stop times); the raw loop publishes
// the same 128 KiB chunks into a stream (32 acknowledgements in flight) and
// fetches them back with an ordered consumer. Prints MB/s and the ratios.
#include <nats/nats.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/rfc3339.h"
#include "objectstore/names.h"
#include "objectstore/store_status.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace ts = zorv::testsupport;

// The raw loop cuts its data at this size; 256 MiB make 2048 chunks.
constexpr size_t kChunk = 128 * 1024;

// Ends the process with status 1, so code after a failed check can use its result without another
// branch.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "object-bench: %s\n", what.c_str());
  std::exit(1);
}

// Counts decimal megabytes, while the object size is given in MiB: 256 MiB are 268,435,456 bytes,
// so a transfer of 2 s gives 134.2 MB/s.
double MBps(size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Fills the object with a repeatable pattern of the values 0 to 250, starting 0, 131, 11 (262 %
// 251). The i / 4093 term shifts the 251-byte cycle by one every 4093 bytes, so the data is not
// one short sequence repeated.
std::string Data(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  return data;
}

// Any failure or status other than 200 ends the bench, so callers read members of the answer
// without checking it again.
json Call(const ts::HttpClient& http, const std::string& method, const std::string& target, const json& body) {
  auto answer = http.Request(method, target, body.dump());
  if (!answer.ok()) Die(target + ": " + answer.error().message());
  if (answer->status != 200) Die(target + ": " + std::to_string(answer->status) + " " + answer->body);
  return json::parse(answer->body);
}

// Reads activity updates until the activity has a result; answers the time
// from its start to its end as the backend recorded them (the updates
// themselves come at most every 250 ms).
Clock::duration WaitForSuccess(ts::WsClient& activities, const std::string& id) {
  while (true) {
    // The 120 s apply to each read, not to the whole transfer, so a long transfer is fine as long
    // as updates keep coming.
    ts::WsEvent event = activities.Read(std::chrono::seconds(120));
    // A close, a timeout or another event without text means the result can no longer be read
    // here, so the bench stops with the details.
    if (event.kind != ts::WsEvent::Kind::kText) {
      Die("activity updates ended (" + std::to_string(static_cast<int>(event.kind)) + " " +
          std::to_string(event.close_code) + "): " + event.data);
    }
    const json update = json::parse(event.data);
    for (const auto& activity : update["activities"]) {
      // An update can list other activities too, and one without a result is still running; both
      // are passed over until a later update.
      if (activity["id"] != id || !activity.contains("result")) continue;
      if (activity["result"] != "SUCCESS") Die("transfer ended " + activity.dump());
      auto started = zorv::base::ParseRfc3339(activity["started_at"].get<std::string>());
      auto stopped = zorv::base::ParseRfc3339(activity["stopped_at"].get<std::string>());
      if (!started.ok() || !stopped.ok()) Die("unreadable activity times " + activity.dump());
      return *stopped - *started;
    }
  }
}

// The client library reports through status codes and fills its out pointers on success, so each
// call goes through here before its pointer is used; the second argument names the failed step.
void Check(natsStatus s, const char* what) {
  if (s != NATS_OK) Die(std::string(what) + ": " + natsStatus_GetText(s));
}

// The backend never creates stores: the store's stream is made here.
void CreateStore(const std::string& url, const std::string& bucket) {
  natsOptions* opts = nullptr;
  Check(natsOptions_Create(&opts), "options");
  Check(natsOptions_SetURL(opts, url.c_str()), "url");
  Check(natsOptions_SetUserInfo(opts, "app", "app-secret"), "user");
  natsConnection* nc = nullptr;
  Check(natsConnection_Connect(&nc, opts), "connect");
  // The stream is made by a plain request to the JetStream API, which lets the object store's own
  // configuration JSON be sent as it is.
  const std::string subject = "$JS.API.STREAM.CREATE." + zorv::objectstore::StreamName(bucket);
  const std::string body = zorv::objectstore::StreamConfigFor({.bucket = bucket}).dump();
  natsMsg* reply = nullptr;
  Check(natsConnection_RequestString(&reply, nc, subject.c_str(), body.c_str(), 5000), "create store");
  std::string answer(natsMsg_GetData(reply), natsMsg_GetDataLength(reply));
  // A refusal by the API still arrives as an ordinary reply, so an OK status is not enough and the
  // body is searched for an error member.
  if (answer.find("\"error\"") != std::string::npos) Die("create store: " + answer);
  natsMsg_Destroy(reply);
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
}

struct RawFigures {
  Clock::duration publish{};
  Clock::duration fetch{};
};

// Measures the client library alone, on its own connection and a stream made for this run and
// deleted at the end. Connecting and creating the stream lie outside both timings.
RawFigures RawLoop(const std::string& url, const std::string& data) {
  natsOptions* opts = nullptr;
  Check(natsOptions_Create(&opts), "options");
  Check(natsOptions_SetURL(opts, url.c_str()), "url");
  Check(natsOptions_SetUserInfo(opts, "app", "app-secret"), "user");
  natsConnection* nc = nullptr;
  Check(natsConnection_Connect(&nc, opts), "connect");
  jsOptions js_opts;
  jsOptions_Init(&js_opts);
  // Publishing waits once 32 messages are unacknowledged, which keeps at most 32 x 128 KiB = 4 MiB
  // in flight.
  js_opts.PublishAsync.MaxPending = 32;
  jsCtx* js = nullptr;
  Check(natsConnection_JetStream(&js, nc, &js_opts), "jetstream");
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = "BENCH_RAW";
  const char* subjects[] = {"bench.raw.chunks"};
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  config.Storage = js_FileStorage;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  Check(js_AddStream(nullptr, js, &config, nullptr, &jerr), "add stream");

  RawFigures figures;
  // Rounds up so that a shorter last chunk is counted: 300,000 bytes need 3 chunks, the last of
  // 37,856 bytes.
  const size_t chunks = (data.size() + kChunk - 1) / kChunk;
  auto started = Clock::now();
  for (size_t i = 0; i < chunks; ++i) {
    size_t n = std::min(kChunk, data.size() - i * kChunk);
    Check(js_PublishAsync(js, "bench.raw.chunks", data.data() + i * kChunk, static_cast<int>(n), nullptr),
          "publish");
  }
  // An asynchronous publish returns before the server has stored the message, so the clock stops
  // only after the outstanding acknowledgements are in.
  Check(js_PublishAsyncComplete(js, nullptr), "acknowledgements");
  figures.publish = Clock::now() - started;

  jsSubOptions sub_opts;
  jsSubOptions_Init(&sub_opts);
  sub_opts.Ordered = true;
  natsSubscription* sub = nullptr;
  // The clock restarts before subscribing, so setting up the consumer is part of the fetch time.
  started = Clock::now();
  Check(js_SubscribeSync(&sub, js, "bench.raw.chunks", nullptr, &sub_opts, &jerr), "subscribe");
  size_t fetched = 0;
  // Counts bytes instead of messages, so the loop ends exactly when the whole object has come
  // back; a gap of 10 s without a message ends the bench.
  while (fetched < data.size()) {
    natsMsg* msg = nullptr;
    Check(natsSubscription_NextMsg(&msg, sub, 10000), "fetch");
    fetched += natsMsg_GetDataLength(msg);
    natsMsg_Destroy(msg);
  }
  figures.fetch = Clock::now() - started;

  // The subscription and the JetStream context are built on the connection, so they are released
  // before it.
  natsSubscription_Destroy(sub);
  js_DeleteStream(js, "BENCH_RAW", nullptr, &jerr);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
  return figures;
}

}  // namespace

int main() {
  // The size is read in MiB, so 64 gives 67,108,864 bytes.
  const size_t size = static_cast<size_t>(std::atoll(std::getenv("BENCH_OBJECT_MIB") ? std::getenv("BENCH_OBJECT_MIB")
                                                                                    : "256")) *
                      1024 * 1024;
  auto nats = ts::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  auto backend = ts::BackendProcess::Start();
  if (!backend.ok()) Die(backend.error().message());
  ts::HttpClient http((*backend)->port());
  json connection = Call(http, "POST", "/api/connections",
                         {{"name", "bench"},
                          {"work_connection",
                           {{"url", (*nats)->url()},
                            {"authentication_type", "username_password"},
                            {"username_password", {{"username", "app"}, {"password", "app-secret"}}}}}});
  const std::string base = "/api/connections/" + connection["id"].get<std::string>();

  CreateStore((*nats)->url(), "bench");

  ts::TempDir dir("zorv-object-bench");
  const std::string data = Data(size);
  const std::string file = dir.Join("object.bin");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the backend is asked to read it.
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  std::filesystem::create_directories(dir.Join("down"));

  // Opened before the upload is requested, so the update with its result finds a listener; the
  // same socket serves the download.
  auto socket = ts::WsClient::Connect((*backend)->port(), base + "/activities");
  if (!socket.client) Die("activities socket: " + socket.error);

  json up = Call(http, "PUT", base + "/object_stores/bench/upload", {{"abs_filepaths", {file}}});
  auto upload = WaitForSuccess(*socket.client, up["activity_id"]);
  json down = Call(http, "PUT", base + "/object_stores/bench/download",
                   {{"objects", {"object.bin"}}, {"abs_dir", dir.Join("down")}});
  auto download = WaitForSuccess(*socket.client, down["activity_id"]);
  // The download rate is computed from the full size, so a shorter file would make it look too
  // fast.
  if (std::filesystem::file_size(dir.Join("down/object.bin")) != size) Die("downloaded file has the wrong size");

  // Runs after both backend transfers have ended, so the two sides do not compete for the server.
  RawFigures raw = RawLoop((*nats)->url(), data);
  std::printf("object of %zu MiB in 128 KiB chunks\n", size / 1024 / 1024);
  // Both rates use the same byte count, so the ratio compares times: 4 s in the backend against 2
  // s raw gives 0.50.
  std::printf("upload   backend %8.1f MB/s   raw publish %8.1f MB/s   ratio %.2f\n", MBps(size, upload),
              MBps(size, raw.publish), MBps(size, upload) / MBps(size, raw.publish));
  std::printf("download backend %8.1f MB/s   raw fetch   %8.1f MB/s   ratio %.2f\n", MBps(size, download),
              MBps(size, raw.fetch), MBps(size, download) / MBps(size, raw.fetch));
  return 0;
}
