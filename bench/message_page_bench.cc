// Reads 50-message pages of a 1,000,000-message stream through the
// backend's GET /streams/{name}/messages (the newest page, a middle page, a
// subject-filtered page) next to a raw nats.c loop that makes the same
// $JS.API.STREAM.MSG.GET requests, in paired rounds. The pages are read over
// one kept-alive HTTP connection, as the web UI's browser reads them (the raw
// loop keeps its NATS connection too); a new connection per page is timed as
// well.
#include <nats/nats.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "fail.h"
#include "kept_alive_client.h"
#include "paired.h"
#include "raw_nats.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

namespace bench = zorv::bench;
using bench::Check;
using bench::Die;
using bench::KeptAliveClient;
using bench::RawNats;
using bench::TimeMs;

using Json = nlohmann::json;
using zorv::testsupport::HttpClient;
using zorv::testsupport::NatsServer;

constexpr int kPageSize = 50;
constexpr int kSubjects = 10;  // message i goes to bench.s<i % 10>

void Fill(RawNats& nats, uint64_t count) {
  jsCtx* js = nats.JetStream();
  char subject[32];
  for (uint64_t i = 1; i <= count; ++i) {
    std::snprintf(subject, sizeof(subject), "bench.s%d", static_cast<int>(i % kSubjects));
    const std::string data = R"({"order":)" + std::to_string(i) + R"(,"item":"widget","quantity":3})";
    Check(js_PublishAsync(js, subject, data.data(), static_cast<int>(data.size()), nullptr), "publish");
  }
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MaxWait = 120000;
  Check(js_PublishAsyncComplete(js, &options), "publish acknowledgements");
}

// The answers of message-get requests sent together: one subscription on
// an inbox, every request published with its own reply subject.
std::vector<Json> GetTogether(RawNats& nats, const std::vector<int64_t>& sequences) {
  natsConnection* nc = nats.get();
  static int round = 0;
  const std::string inbox = "_INBOX.bench" + std::to_string(++round);
  natsSubscription* sub = nullptr;
  Check(natsConnection_SubscribeSync(&sub, nc, (inbox + ".*").c_str()), "subscribe");
  for (size_t i = 0; i < sequences.size(); ++i) {
    const std::string body = Json{{"seq", sequences[i]}}.dump();
    natsConnection_PublishRequest(nc, "$JS.API.STREAM.MSG.GET.BENCH", (inbox + "." + std::to_string(i)).c_str(),
                                  body.data(), static_cast<int>(body.size()));
  }
  std::vector<Json> answers(sequences.size());
  for (size_t received = 0; received < sequences.size(); ++received) {
    natsMsg* msg = nullptr;
    Check(natsSubscription_NextMsg(&msg, sub, 10000), "message-get answer");
    const std::string subject = natsMsg_GetSubject(msg);
    answers[std::stoul(subject.substr(inbox.size() + 1))] =
        Json::parse(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
  }
  natsSubscription_Destroy(sub);
  return answers;
}

// The raw loop: the stream's bounds, then windows of 50 read forwards from
// newest to oldest until 50 messages are collected, with the requests the
// backend makes: by sequence without a filter (one after another, or a
// window's requests sent together), next_by_subj with one.
size_t RawPage(RawNats& nats, const std::string& filter, int64_t start_id, bool together) {
  Json info = nats.Api("$JS.API.STREAM.INFO.BENCH",
                       filter.empty() ? Json::object() : Json{{"subjects_filter", filter}});
  const int64_t first = info["state"]["first_seq"];
  const int64_t last = info["state"]["last_seq"];
  int64_t start = std::max(start_id > 0 ? std::min(start_id, last) : last - kPageSize + 1, first);
  int64_t bound = -1;
  std::vector<Json> collected;
  while (collected.size() < static_cast<size_t>(kPageSize)) {
    const int64_t top = bound >= 0 ? std::min(bound, last) : last;
    std::vector<Json> window;
    if (filter.empty()) {
      std::vector<int64_t> sequences;
      for (int64_t seq = start; seq <= top && sequences.size() < static_cast<size_t>(kPageSize); ++seq) {
        sequences.push_back(seq);
      }
      if (together) {
        for (Json& answer : GetTogether(nats, sequences)) {
          if (!answer.contains("error")) window.push_back(std::move(answer["message"]));
        }
      } else {
        for (int64_t seq : sequences) {
          Json got = nats.ApiAnswer("$JS.API.STREAM.MSG.GET.BENCH", {{"seq", seq}});
          if (!got.contains("error")) window.push_back(std::move(got["message"]));
        }
      }
    } else {
      for (int64_t next = start; window.size() < static_cast<size_t>(kPageSize) && next <= top;) {
        Json got = nats.ApiAnswer("$JS.API.STREAM.MSG.GET.BENCH", {{"seq", next}, {"next_by_subj", filter}});
        if (got.contains("error")) break;
        const int64_t seq = got["message"]["seq"];
        if (seq > top) break;
        next = seq + 1;
        window.push_back(std::move(got["message"]));
      }
    }
    if (window.empty()) {
      if (start <= first) break;
      bound = start - 1;
      start = std::max(start - kPageSize + 1, first);
      continue;
    }
    bound = window.front()["seq"].get<int64_t>() - 1;
    for (auto it = window.rbegin(); it != window.rend() && collected.size() < static_cast<size_t>(kPageSize); ++it) {
      collected.push_back(std::move(*it));
    }
    start = std::max(start - kPageSize, first);
  }
  return collected.size();
}

}  // namespace

int main() {
  const auto count = static_cast<uint64_t>(bench::EnvNumber("BENCH_MESSAGES", 1'000'000));
  zorv::testsupport::NatsServerOptions options;
  auto nats = NatsServer::Start(options);
  if (!nats.ok()) Die(nats.error().message());

  RawNats raw((*nats)->url());
  raw.Api("$JS.API.STREAM.CREATE.BENCH", {{"name", "BENCH"}, {"subjects", {"bench.>"}}, {"storage", "file"}});
  const double fill_ms = TimeMs([&] { Fill(raw, count); });
  std::printf("stored %llu messages in %.0f ms\n", static_cast<unsigned long long>(count), fill_ms);

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  HttpClient http((*backend)->process->port());
  const std::string pages = (*backend)->connection_path + "/streams/BENCH/messages";

  struct Page {
    const char* label;
    std::string query;
    std::string filter;
    int64_t start_id;
  } cases[] = {
      {"newest", "", "", -1},
      {"middle", "?startID=" + std::to_string(count / 2), "", static_cast<int64_t>(count / 2)},
      {"subject-filtered", "?subject=bench.s3", "bench.s3", -1},
  };
  std::string last_duration;
  KeptAliveClient kept_alive((*backend)->process->port());
  auto backend_page = [&](const std::string& query) {
    KeptAliveClient::Answer answer = kept_alive.Get(pages + query);
    if (answer.status != 200) Die("GET messages failed: " + answer.body);
    last_duration = answer.duration;
    return std::move(answer.body);
  };
  auto backend_page_on_new_connection = [&](const std::string& query) {
    auto r = http.Request("GET", pages + query);
    if (!r.ok() || r->status != 200) Die("GET messages failed: " + (r.ok() ? r->body : r.error().message()));
  };
  backend_page("");  // connects

  bench::Rounds health("GET /health (HTTP alone)");
  health.Add("kept alive", [&] {
    return TimeMs([&] {
      if (kept_alive.Get("/health").status != 200) Die("GET /health failed");
    });
  });
  health.Add("new connection", [&] {
    return TimeMs([&] {
      if (auto r = http.Request("GET", "/health"); !r.ok()) Die("GET /health failed");
    });
  });
  health.Run();

  std::printf("50-message pages of %llu messages; raw: the same message-get requests with nats.c, one after\n"
              "another (seq) and, without a filter, a window's requests pipelined as the backend sends them\n",
              static_cast<unsigned long long>(count));
  for (const Page& page : cases) {
    if (Json::parse(backend_page(page.query)).size() != static_cast<size_t>(kPageSize)) Die("short backend page");
    if (RawPage(raw, page.filter, page.start_id, false) != static_cast<size_t>(kPageSize)) Die("short raw page");
    const bool pipelined = page.filter.empty();
    const std::string figure = std::string("message page, ") + page.label;
    bench::Rounds rounds(figure + " (50 of " + bench::Count(count) + " messages)");
    rounds.Add("raw seq", [&] { return TimeMs([&] { RawPage(raw, page.filter, page.start_id, false); }); });
    if (pipelined) {
      rounds.Add("raw pipelined", [&] { return TimeMs([&] { RawPage(raw, page.filter, page.start_id, true); }); });
    }
    rounds.Add("backend", [&] { return TimeMs([&] { backend_page(page.query); }); });
    rounds.Add("new connection", [&] { return TimeMs([&] { backend_page_on_new_connection(page.query); }); });
    rounds.Figure(figure + ", × the same gets " + (pipelined ? "pipelined" : "one after another"),
                  bench::Ratio("backend", pipelined ? "raw pipelined" : "raw seq"), bench::AtMost(1.5));
    rounds.Figure(figure, bench::Value("backend"), bench::AtMost(30));
    rounds.Run();
    std::printf("    X-Duration of the last backend page: %s\n", last_duration.c_str());
  }

  return 0;
}
