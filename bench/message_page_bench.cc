// Reads 50-message pages of a 1,000,000-message stream through the
// backend's GET /streams/{name}/messages (the newest page, a middle page, a
// subject-filtered page) next to a raw nats.c loop that makes the same
// $JS.API.STREAM.MSG.GET requests, and prints the times and their ratios.
// The pages are read over one kept-alive HTTP connection, as the web UI's
// browser reads them (the raw loop keeps its NATS connection too); a new
// connection per page is timed as well.
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_with_connection.h"
#include "kept_alive_client.h"
#include "timing.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace {

using zorv::bench::KeptAliveClient;
using zorv::bench::Median;
using zorv::bench::TimeMs;

using Json = nlohmann::json;
using zorv::testsupport::HttpClient;
using zorv::testsupport::NatsServer;

// Serves as the page length and as the width in sequences of the windows RawPage reads, so one
// full window without gaps makes a page.
constexpr int kPageSize = 50;
constexpr int kSubjects = 10;  // message i goes to bench.s<i % 10>

// The filtered page needs 50 messages on bench.s3, which are stored at 3, 13, ..., 493. With a
// count below 493 the raw page comes up short and main dies.
uint64_t MessageCount() {
  const char* env = std::getenv("BENCH_MESSAGES");
  return env ? std::strtoull(env, nullptr, 10) : 1'000'000;
}

// Text that is not a number reads as 0 and is raised to 1, because Median indexes into its samples
// and needs at least one.
int Runs() {
  const char* env = std::getenv("BENCH_RUNS");
  return env ? std::max(1, std::atoi(env)) : 7;
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "message page bench: %s\n", text.c_str());
  std::exit(1);
}

// Dies when no reply comes within 10,000 ms. An error reported by the JetStream API still arrives
// as a normal reply with an "error" member, so callers look for that themselves.
Json Request(natsConnection* nc, const std::string& subject, const Json& body) {
  const std::string text = body.dump();
  natsMsg* reply = nullptr;
  if (natsConnection_Request(&reply, nc, subject.c_str(), text.data(), static_cast<int>(text.size()), 10000) !=
      NATS_OK) {
    Die("request to " + subject + " failed");
  }
  // Parsing copies what it needs out of the message, so the reply can be destroyed right after.
  Json json = Json::parse(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)));
  natsMsg_Destroy(reply);
  return json;
}

void Fill(natsConnection* nc, uint64_t count) {
  jsCtx* js = nullptr;
  if (natsConnection_JetStream(&js, nc, nullptr) != NATS_OK) Die("no JetStream context");
  char subject[32];
  // Counting from 1 matches JetStream's sequences: in a new stream with no other publisher,
  // message i gets sequence i, so sequence 13 is on bench.s3.
  for (uint64_t i = 1; i <= count; ++i) {
    std::snprintf(subject, sizeof(subject), "bench.s%d", static_cast<int>(i % kSubjects));
    const std::string data = R"({"order":)" + std::to_string(i) + R"(,"item":"widget","quantity":3})";
    if (js_PublishAsync(js, subject, data.data(), static_cast<int>(data.size()), nullptr) != NATS_OK) {
      Die("publish failed");
    }
  }
  jsPubOptions options;
  jsPubOptions_Init(&options);
  // Milliseconds to wait for the outstanding acknowledgements. Reading before they are in could
  // find a stream that is still growing.
  options.MaxWait = 120000;
  if (js_PublishAsyncComplete(js, &options) != NATS_OK) Die("publish did not complete");
  jsCtx_Destroy(js);
}

// The answers of message-get requests sent together: one subscription on
// an inbox, every request published with its own reply subject.
std::vector<Json> GetTogether(natsConnection* nc, const std::vector<int64_t>& sequences) {
  // Gives each call an inbox of its own, so an answer to an earlier call cannot land in this
  // call's subscription.
  static int round = 0;
  const std::string inbox = "_INBOX.bench" + std::to_string(++round);
  natsSubscription* sub = nullptr;
  // The subscription goes out before the requests on the same connection, so it is in place when
  // the first answer comes. The wildcard covers one token, the request's index.
  if (natsConnection_SubscribeSync(&sub, nc, (inbox + ".*").c_str()) != NATS_OK) Die("cannot subscribe");
  for (size_t i = 0; i < sequences.size(); ++i) {
    const std::string body = Json{{"seq", sequences[i]}}.dump();
    natsConnection_PublishRequest(nc, "$JS.API.STREAM.MSG.GET.BENCH", (inbox + "." + std::to_string(i)).c_str(),
                                  body.data(), static_cast<int>(body.size()));
  }
  std::vector<Json> answers(sequences.size());
  for (size_t received = 0; received < sequences.size(); ++received) {
    natsMsg* msg = nullptr;
    if (natsSubscription_NextMsg(&msg, sub, 10000) != NATS_OK) Die("no answer");
    const std::string subject = natsMsg_GetSubject(msg);
    // Answers are placed by the index at the end of their subject, not by arrival: on
    // "_INBOX.bench1.7" the text after the inbox and its dot is 7, so it fills answers[7]. The
    // result keeps the order of sequences.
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
size_t RawPage(natsConnection* nc, const std::string& filter, int64_t start_id, bool together) {
  Json info = Request(nc, "$JS.API.STREAM.INFO.BENCH", filter.empty() ? Json::object()
                                                                      : Json{{"subjects_filter", filter}});
  const int64_t first = info["state"]["first_seq"];
  const int64_t last = info["state"]["last_seq"];
  // Without a start id, a stream ending at 1,000,000 starts at 999,951, so the window holds
  // exactly 50 sequences. A given id is capped at the last sequence, and neither start goes below
  // the first.
  int64_t start = std::max(start_id > 0 ? std::min(start_id, last) : last - kPageSize + 1, first);
  // Highest sequence the next window may read; -1 means no limit yet, so the first window may
  // reach up to the last message.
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
        for (Json& answer : GetTogether(nc, sequences)) {
          // A sequence whose message is gone answers with an error and is skipped, so a window can
          // hold fewer than 50 messages.
          if (!answer.contains("error")) window.push_back(std::move(answer["message"]));
        }
      } else {
        for (int64_t seq : sequences) {
          Json got = Request(nc, "$JS.API.STREAM.MSG.GET.BENCH", {{"seq", seq}});
          if (!got.contains("error")) window.push_back(std::move(got["message"]));
        }
      }
    } else {
      // Each request starts one past the previous hit, so these cannot be sent together. From
      // 999,951 the filter bench.s3 finds 999,953 to 999,993, five hits, and a sixth request ends
      // the window; a page takes ten such windows.
      for (int64_t next = start; window.size() < static_cast<size_t>(kPageSize) && next <= top;) {
        Json got = Request(nc, "$JS.API.STREAM.MSG.GET.BENCH", {{"seq", next}, {"next_by_subj", filter}});
        if (got.contains("error")) break;
        const int64_t seq = got["message"]["seq"];
        // A hit above top belongs to a newer window that was already read; keeping it would put it
        // on the page twice.
        if (seq > top) break;
        next = seq + 1;
        window.push_back(std::move(got["message"]));
      }
    }
    // Nothing matched here: stop if the window already began at the first sequence, otherwise step
    // below it. From start 101 the next window is 52 to 100.
    if (window.empty()) {
      if (start <= first) break;
      bound = start - 1;
      start = std::max(start - kPageSize + 1, first);
      continue;
    }
    // The window is in ascending order, so its front is the oldest message found, and the next
    // window must end just below it.
    bound = window.front()["seq"].get<int64_t>() - 1;
    // Walks backwards so the page runs from newest to oldest, and drops the older rest once 50 are
    // collected.
    for (auto it = window.rbegin(); it != window.rend() && collected.size() < static_cast<size_t>(kPageSize); ++it) {
      collected.push_back(std::move(*it));
    }
    start = std::max(start - kPageSize, first);
  }
  return collected.size();
}

}  // namespace

int main() {
  const uint64_t count = MessageCount();
  zorv::testsupport::NatsServerOptions options;
  auto nats = NatsServer::Start(options);
  if (!nats.ok()) Die(nats.error().message());

  natsConnection* nc = nullptr;
  natsOptions* opts = nullptr;
  natsOptions_Create(&opts);
  natsOptions_SetURL(opts, (*nats)->url().c_str());
  natsOptions_SetUserInfo(opts, "app", "app-secret");
  if (natsConnection_Connect(&nc, opts) != NATS_OK) Die("cannot connect");
  Json created = Request(nc, "$JS.API.STREAM.CREATE.BENCH",
                         {{"name", "BENCH"}, {"subjects", {"bench.>"}}, {"storage", "file"}});
  if (created.contains("error")) Die("cannot create the stream: " + created["error"].dump());
  const double fill_ms = TimeMs([&] { Fill(nc, count); });
  std::printf("stored %llu messages in %.0f ms\n", static_cast<unsigned long long>(count), fill_ms);

  auto backend = zorv::bench::StartBackendWithConnection((*nats)->url());
  if (!backend.ok()) Die(backend.error().message());
  HttpClient http((*backend)->process->port());
  const std::string pages = (*backend)->connection_path + "/streams/BENCH/messages";

  // One page described twice: query for the backend, filter and start_id for RawPage. Both must
  // name the same messages or the ratios compare different work; a start_id of -1 means the
  // newest.
  struct Page {
    const char* label;
    std::string query;
    std::string filter;
    int64_t start_id;
  } cases[] = {
      {"newest page", "", "", -1},
      {"middle page", "?startID=" + std::to_string(count / 2), "", static_cast<int64_t>(count / 2)},
      {"subject-filtered page", "?subject=bench.s3", "bench.s3", -1},
  };
  // Holds the duration from the latest backend_page call, so the printed X-Duration is that of the
  // last timed run, not a median.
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
  std::vector<double> health, health_new_connection;
  for (int run = 0; run < Runs(); ++run) {
    health.push_back(TimeMs([&] {
      if (kept_alive.Get("/health").status != 200) Die("GET /health failed");
    }));
    health_new_connection.push_back(TimeMs([&] {
      if (auto r = http.Request("GET", "/health"); !r.ok()) Die("GET /health failed");
    }));
  }
  std::printf("GET /health (HTTP alone): %.2f ms kept alive, %.2f ms on a new connection\n", Median(health),
              Median(health_new_connection));
  std::printf("50-message pages of %llu messages (medians of %d runs)\n", static_cast<unsigned long long>(count),
              Runs());
  std::printf("raw: the same message-get requests with nats.c, one after another (seq) and, without a filter,\n"
              "     a window's requests sent together (together), as the backend sends them\n");
  for (const Page& page : cases) {
    // Checks both sides once, untimed, for a full page, since the timed runs below ignore how many
    // messages they got.
    if (Json::parse(backend_page(page.query)).size() != static_cast<size_t>(kPageSize)) Die("short backend page");
    if (RawPage(nc, page.filter, page.start_id, false) != static_cast<size_t>(kPageSize)) Die("short raw page");
    std::vector<double> raw, together, through_backend, on_new_connection;
    // The four ways take turns within each run, so a slow spell of the machine is spread over them
    // instead of falling on one.
    for (int run = 0; run < Runs(); ++run) {
      raw.push_back(TimeMs([&] { RawPage(nc, page.filter, page.start_id, false); }));
      together.push_back(TimeMs([&] { RawPage(nc, page.filter, page.start_id, true); }));
      through_backend.push_back(TimeMs([&] { backend_page(page.query); }));
      on_new_connection.push_back(TimeMs([&] { backend_page_on_new_connection(page.query); }));
    }
    const double r = Median(raw), t = Median(together), b = Median(through_backend);
    // With a filter the together column repeats the sequential median, so both ratios agree: 25 ms
    // over 20 ms shows as 1.25x twice. The targets are only printed; missing them does not change
    // the exit code.
    std::printf("%-22s raw seq %7.2f ms  raw together %7.2f ms  backend %7.2f ms  (%.2fx raw seq, %.2fx raw "
                "together; target <= 30 ms, <= 1.5x)  new connection %7.2f ms  X-Duration %s\n",
                page.label, r, page.filter.empty() ? t : r, b, b / r, b / (page.filter.empty() ? t : r),
                Median(on_new_connection), last_duration.c_str());
  }

  // The connection and its options go first, as nats_Close shuts down the library they belong to.
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
  nats_Close();
  return 0;
}
