/*
 * Reads a bucket straight from its stream OBJ_<bucket>, where chunks lie on subjects under
 * $O.<bucket>.C. and object records under $O.<bucket>.M. The listings start from StreamInfo, which
 * records a refused request as a test failure.
 */
#include "support/raw_object_store.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include "base/base64.h"
#include "natsutil/connection.h"

namespace zorv::testsupport {

using Json = nlohmann::json;

Json RawObjectStore::StreamInfo(const Json& request) const {
  auto info = jsm_.Request("STREAM.INFO.OBJ_" + bucket_, request);
  EXPECT_TRUE(info.ok()) << info.error().message();
  return info.ok() ? *info : Json::object();
}

uint64_t RawObjectStore::Bytes() const {
  return StreamInfo(Json::object())["state"].value("bytes", uint64_t{0});
}

std::map<std::string, uint64_t> RawObjectStore::ChunkSets() const {
  const std::string prefix = "$O." + bucket_ + ".C.";
  std::map<std::string, uint64_t> sets;
  // The server lists message counts per subject only when the request has a subjects_filter.
  const Json subjects = StreamInfo({{"subjects_filter", prefix + ">"}})["state"].value("subjects", Json::object());
  // For a bucket b, the count of "$O.b.C.x1" is stored under "x1".
  for (const auto& [subject, count] : subjects.items()) sets[subject.substr(prefix.size())] = count.get<uint64_t>();
  return sets;
}

std::map<std::string, std::string> RawObjectStore::LiveRecords() const {
  std::map<std::string, std::string> records;
  const Json subjects =
      StreamInfo({{"subjects_filter", "$O." + bucket_ + ".M.>"}})["state"].value("subjects", Json::object());
  for (const auto& [subject, count] : subjects.items()) {
    auto reply = jsm_.Request("STREAM.MSG.GET.OBJ_" + bucket_, Json{{"last_by_subj", subject}});
    EXPECT_TRUE(reply.ok()) << subject << ": " << reply.error().message();
    if (!reply.ok()) continue;
    auto data = base::Base64Decode((*reply)["message"].value("data", ""));
    // With exceptions turned off, text that does not parse becomes a discarded value, which the
    // is_object check below skips.
    const Json record = Json::parse(data.value_or(""), nullptr, false);
    if (!record.is_object() || record.value("deleted", false)) continue;
    records[record.value("name", "")] = record.value("nuid", "");
  }
  return records;
}

std::set<std::string> RawObjectStore::UnnamedChunkSets() const {
  std::set<std::string> unnamed;
  // Chunk sets are listed before records: an object stored between the two requests then has a
  // record with nothing to erase, not a chunk set that looks unnamed.
  for (const auto& [chunk_set, count] : ChunkSets()) unnamed.insert(chunk_set);
  for (const auto& [name, chunk_set] : LiveRecords()) unnamed.erase(chunk_set);
  return unnamed;
}

bool RawObjectStore::AddChunk(const std::string& chunk_set, const std::string& data) const {
  const std::string subject = "$O." + bucket_ + ".C." + chunk_set;
  natsMsg* ack = nullptr;
  // A request, not a plain publish, so that the stream's acknowledgement tells whether the message
  // was stored.
  natsStatus s = natsConnection_Request(&ack, jsm_.connection()->raw(), subject.c_str(), data.data(),
                                        static_cast<int>(data.size()), 5000);
  if (s != NATS_OK) return false;
  // Copied first, as the data belongs to the message destroyed below.
  const std::string reply(natsMsg_GetData(ack), static_cast<size_t>(natsMsg_GetDataLength(ack)));
  natsMsg_Destroy(ack);
  return reply.find("error") == std::string::npos;
}

}  // namespace zorv::testsupport
