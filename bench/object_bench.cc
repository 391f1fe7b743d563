// Object transfers through zorv-backend in paired rounds with a raw nats.c
// loop over the same chunks, against one nats-server: the backend uploads a
// file into an object store and downloads it into a folder (each timed by
// its activity's start and stop times); the raw loop publishes the same
// 128 KiB chunks into a stream (32 acknowledgements in flight) and fetches
// them back with an ordered consumer. The figures are the rates' ratios.
#include <nats/nats.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "backend_with_connection.h"
#include "base/rfc3339.h"
#include "fail.h"
#include "objectstore/names.h"
#include "objectstore/store_status.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace ts = zorv::testsupport;
using zorv::bench::Check;
using zorv::bench::Die;
using zorv::bench::RawNats;

constexpr size_t kChunk = 128 * 1024;

double Ms(Clock::duration took) { return std::chrono::duration<double, std::milli>(took).count(); }

std::string Data(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  return data;
}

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
    ts::WsEvent event = activities.Read(std::chrono::seconds(120));
    if (event.kind != ts::WsEvent::Kind::kText) {
      Die("activity updates ended (" + std::to_string(static_cast<int>(event.kind)) + " " +
          std::to_string(event.close_code) + "): " + event.data);
    }
    const json update = json::parse(event.data);
    for (const auto& activity : update["activities"]) {
      if (activity["id"] != id || !activity.contains("result")) continue;
      if (activity["result"] != "SUCCESS") Die("transfer ended " + activity.dump());
      auto started = zorv::base::ParseRfc3339(activity["started_at"].get<std::string>());
      auto stopped = zorv::base::ParseRfc3339(activity["stopped_at"].get<std::string>());
      if (!started.ok() || !stopped.ok()) Die("unreadable activity times " + activity.dump());
      return *stopped - *started;
    }
  }
}

// The backend never creates stores: the store's stream is made here.
void CreateStore(const std::string& url, const std::string& bucket) {
  RawNats(url).Api("$JS.API.STREAM.CREATE." + zorv::objectstore::StreamName(bucket),
                   zorv::objectstore::StreamConfigFor({.bucket = bucket}));
}

// A stream of raw chunks: each publish replaces what the last one stored, a
// fetch reads what is there.
class RawChunks {
 public:
  RawChunks(const std::string& url, const std::string& data) : nats_(url), data_(data) {
    jsOptions js_opts;
    jsOptions_Init(&js_opts);
    js_opts.PublishAsync.MaxPending = 32;
    js_opts.PublishAsync.StallWait = zorv::bench::kStallWaitMs;
    Check(natsConnection_JetStream(&js_, nats_.get(), &js_opts), "jetstream");
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = "BENCH_RAW";
    const char* subjects[] = {"bench.raw.chunks"};
    config.Subjects = subjects;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    Check(js_AddStream(nullptr, js_, &config, nullptr, &jerr), "add stream");
  }

  ~RawChunks() {
    jsErrCode jerr = static_cast<jsErrCode>(0);
    js_DeleteStream(js_, "BENCH_RAW", nullptr, &jerr);
    jsCtx_Destroy(js_);
  }

  // Milliseconds to publish every chunk and have it acknowledged.
  double Publish() {
    jsErrCode jerr = static_cast<jsErrCode>(0);
    Check(js_PurgeStream(js_, "BENCH_RAW", nullptr, &jerr), "purge");
    const size_t chunks = (data_.size() + kChunk - 1) / kChunk;
    return zorv::bench::TimeMs([&] {
      for (size_t i = 0; i < chunks; ++i) {
        size_t n = std::min(kChunk, data_.size() - i * kChunk);
        Check(js_PublishAsync(js_, "bench.raw.chunks", data_.data() + i * kChunk, static_cast<int>(n), nullptr),
              "publish");
      }
      Check(js_PublishAsyncComplete(js_, nullptr), "acknowledgements");
    });
  }

  // Milliseconds to read every chunk back with an ordered consumer.
  double Fetch() {
    jsSubOptions sub_opts;
    jsSubOptions_Init(&sub_opts);
    sub_opts.Ordered = true;
    natsSubscription* sub = nullptr;
    jsErrCode jerr = static_cast<jsErrCode>(0);
    const double ms = zorv::bench::TimeMs([&] {
      Check(js_SubscribeSync(&sub, js_, "bench.raw.chunks", nullptr, &sub_opts, &jerr), "subscribe");
      size_t fetched = 0;
      while (fetched < data_.size()) {
        natsMsg* msg = nullptr;
        Check(natsSubscription_NextMsg(&msg, sub, 10000), "fetch");
        fetched += natsMsg_GetDataLength(msg);
        natsMsg_Destroy(msg);
      }
    });
    natsSubscription_Destroy(sub);
    return ms;
  }

 private:
  RawNats nats_;
  const std::string& data_;
  jsCtx* js_ = nullptr;
};

}  // namespace

int main() {
  const size_t size = static_cast<size_t>(zorv::bench::EnvNumber("BENCH_OBJECT_MIB", 256)) * 1024 * 1024;
  auto nats = ts::NatsServer::Start();
  if (!nats.ok()) Die(nats.error().message());
  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  const uint16_t port = (*backend)->process->port();
  ts::HttpClient http(port);
  const std::string& base = (*backend)->connection_path;

  const std::string url = (*nats)->url();
  CreateStore(url, "bench");

  ts::TempDir dir("zorv-object-bench");
  const std::string data = Data(size);
  const std::string file = dir.Join("object.bin");
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  std::filesystem::create_directories(dir.Join("down"));

  auto socket = ts::WsClient::Connect(port, base + "/activities");
  if (!socket.client) Die("activities socket: " + socket.error);

  // After the first round the object and the downloaded file exist: confirmed.
  // Each upload after the first goes into the store made anew (untimed):
  // the server's account usage does not drop when a replaced object's chunks
  // are purged by subject, and a few 256 MiB replacements would exhaust its
  // file store ("insufficient resources").
  std::string confirm;
  int uploads = 0;
  zorv::bench::Rounds rounds("object of " + std::to_string(size / 1024 / 1024) + " MiB in 128 KiB chunks");
  rounds.Add("backend upload", [&] {
    if (uploads++ > 0) {
      RawNats(url).Api("$JS.API.STREAM.DELETE." + zorv::objectstore::StreamName("bench"));
      CreateStore(url, "bench");
    }
    json up = Call(http, "PUT", base + "/object_stores/bench/upload" + confirm, {{"abs_filepaths", {file}}});
    return Ms(WaitForSuccess(*socket.client, up["activity_id"]));
  });
  rounds.Add("backend download", [&] {
    json down = Call(http, "PUT", base + "/object_stores/bench/download" + confirm,
                     {{"objects", {"object.bin"}}, {"abs_dir", dir.Join("down")}});
    const double ms = Ms(WaitForSuccess(*socket.client, down["activity_id"]));
    if (std::filesystem::file_size(dir.Join("down/object.bin")) != size) Die("downloaded file has the wrong size");
    confirm = "?confirm=true";
    return ms;
  });
  RawChunks raw((*nats)->url(), data);
  rounds.Add("raw publish", [&] { return raw.Publish(); });
  rounds.Add("raw fetch", [&] { return raw.Fetch(); });
  rounds.Figure("object upload, × raw chunk publishes", zorv::bench::Speed("backend upload", "raw publish"));
  rounds.Figure("object download, × a raw ordered consumer", zorv::bench::Speed("backend download", "raw fetch"));
  rounds.Run();
  return 0;
}
