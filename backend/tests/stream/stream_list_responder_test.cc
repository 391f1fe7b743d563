// The stream list holds each of the server's streams once while a cluster
// cannot yet answer for some of them, as after an outage while it elects
// their leaders again. nats-server then answers a page with the streams it
// could read and names the others under "missing"; a real server does so
// only for a moment, so a test responder on the real server answers the
// JetStream API under its own prefix the way it does.
#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "stream/responder_stream_service.h"
#include "support/nats_server_suite.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

constexpr char kListingPrefix[] = "LISTING.JS.API";

// How the server lists its streams: names in name order, `limit` to a page,
// the streams it cannot read in time, those whose servers are all offline
// (listed from what the cluster knows of them, and named as missing too), and
// (when not empty) the names it lists once the first page has been answered.
struct Listing {
  std::vector<std::string> names;
  std::set<std::string> missing;
  int64_t limit = 256;
  std::vector<std::string> names_after_first_page;
  std::set<std::string> offline;
};

struct ListingResponder {
  base::Mutex mu;
  Listing listing GUARDED_BY(mu);
  int pages_answered GUARDED_BY(mu) = 0;
};

Json StreamInfo(const std::string& name) {
  return {{"config", {{"name", name}, {"subjects", {name + ".>"}}, {"storage", "file"}, {"num_replicas", 3}}},
          {"created", "2026-01-01T00:00:00Z"},
          {"state", {{"messages", 0}, {"bytes", 0}, {"first_seq", 0}, {"last_seq", 0}, {"consumer_count", 0}}}};
}

// One page of STREAM.LIST as nats-server 2.9 answers it in a cluster.
Json ListPage(const Listing& listing, const std::vector<std::string>& names, int64_t offset) {
  Json page = {{"type", "io.nats.jetstream.api.v1.stream_list_response"},
               {"total", names.size()},
               {"offset", offset},
               {"limit", listing.limit},
               {"streams", Json::array()}};
  Json missing = Json::array();
  const auto end = static_cast<int64_t>(names.size());
  for (int64_t i = std::min(offset, end); i < std::min(offset + listing.limit, end); ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    if (listing.missing.count(name) > 0 || listing.offline.count(name) > 0) missing.push_back(name);
    if (listing.missing.count(name) == 0) page["streams"].push_back(StreamInfo(name));
  }
  if (!missing.empty()) page["missing"] = missing;
  return page;
}

void AnswerListPage(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto* responder = static_cast<ListingResponder*>(closure);
  std::string data(natsMsg_GetData(msg) ? natsMsg_GetData(msg) : "", natsMsg_GetDataLength(msg));
  const int64_t offset = Json::parse(data, nullptr, false).value("offset", int64_t{0});
  Listing listing;
  bool changed = false;
  {
    base::MutexLock lock(responder->mu);
    listing = responder->listing;
    changed = responder->pages_answered++ > 0 && !listing.names_after_first_page.empty();
  }
  const Json reply = ListPage(listing, changed ? listing.names_after_first_page : listing.names, offset);
  natsConnection_PublishString(nc, natsMsg_GetReply(msg), reply.dump().c_str());
  natsMsg_Destroy(msg);
}

struct ListingCase {
  const char* name;
  Listing listing;
  std::vector<std::string> listed;
};

// Test names print the case's name, not its bytes.
void PrintTo(const ListingCase& listing_case, std::ostream* os) { *os << listing_case.name; }

class StreamListTestResponder : public testsupport::NatsServerSuite,
                                public ::testing::WithParamInterface<ListingCase> {
 protected:
  void SetUp() override {
    {
      base::MutexLock lock(responder_.mu);
      responder_.listing = GetParam().listing;
    }
    auto service = ResponderStreamService::Start(server_->url(), kListingPrefix, AnswerListPage, &responder_);
    ASSERT_TRUE(service.ok()) << service.error().message();
    stream_service_ = std::move(*service);
    service_ = &stream_service_->service();
  }
  ListingResponder responder_;
  std::unique_ptr<ResponderStreamService> stream_service_;
  StreamService* service_ = nullptr;
};

TEST_P(StreamListTestResponder, ListsEachStreamTheServerAnswersForOnce) {
  auto page = service_->GetStreams("c", ListQuery{});
  ASSERT_TRUE(page.ok()) << page.error().message();
  std::vector<std::string> names;
  for (const StreamHandlePtr& stream : page->items) names.push_back(stream->name());
  EXPECT_EQ(names, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StreamListTestResponder,
    ::testing::Values(
        // The one-replica stream's server is not back yet; it comes first in
        // name order.
        ListingCase{"OneStreamMissingBeforeTheOthers",
                    {.names = {"BIG", "ORDERS", "ORDERS_mirror"}, .missing = {"BIG"}},
                    {"ORDERS", "ORDERS_mirror"}},
        ListingCase{"StreamsMissingOnSeveralPages",
                    {.names = {"A", "B", "C", "D", "E"}, .missing = {"A", "D"}, .limit = 2},
                    {"B", "C", "E"}},
        ListingCase{"AnOfflineStreamListedAndMissing",
                    {.names = {"A", "B", "C"}, .limit = 2, .offline = {"A"}},
                    {"A", "B", "C"}},
        // A stream made after the first page moves the names of the next.
        ListingCase{"AStreamMadeWhileThePagesAreRead",
                    {.names = {"A", "B", "C", "D"}, .limit = 2, .names_after_first_page = {"A", "A0", "B", "C", "D"}},
                    {"A", "B", "C", "D"}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorv::stream
