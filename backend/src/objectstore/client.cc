/*
 * Implements the calls that concern whole stores rather than the objects in them. Create, Open and
 * Delete validate the bucket name before it becomes part of a stream name or an API subject. Names
 * and Statuses share one paging helper, whose callback picks out the entries that belong to
 * stores. Each store handed out holds the client's const shared state by shared_ptr, so it stays
 * usable after the client itself is destroyed.
 */
#include "objectstore/client.h"

#include "base/ascii.h"
#include "objectstore/errors.h"
#include "objectstore/names.h"

namespace zorv::objectstore {
namespace {

// Pages through a STREAM.NAMES or STREAM.LIST answer for the streams that
// hold object chunks. A page stands for its entries and the streams the
// cluster could not answer for in time (left out); the next page starts after
// both. Throws for answers of an unexpected shape.
base::Status ForEachStorePageOrThrow(const connection::JetStreamManager& jsm, const std::string& api_subject,
                                     const char* list_key, const std::function<void(const nlohmann::json&)>& each) {
  // With a total of 300 and a first page covering 256, the offset goes from 0 to 256; a second
  // page covering 44 brings it to 300 and ends the loop.
  int64_t offset = 0;
  while (true) {
    nlohmann::json request = {{"offset", offset}, {"subject", AllChunksSubject("*")}};
    auto page = jsm.Request(api_subject, request);
    if (!page.ok()) return page.error();
    const int64_t covered = connection::ListPageCoverage(*page, list_key);
    // An empty page ends the listing even when the total promises more: the offset would not
    // advance, and the same page would be requested forever.
    if (covered == 0) return base::Ok();
    if (auto list = page->find(list_key); list != page->end() && list->is_array()) {
      for (const auto& item : *list) each(item);
    }
    offset += covered;
    // An answer without a total counts as 0 and so ends after this page.
    if (offset >= page->value("total", int64_t{0})) return base::Ok();
  }
}

// Turns JSON exceptions into an error status. That includes those thrown inside `each`, so the
// callbacks can read fields without catching anything themselves.
base::Status ForEachStorePage(const connection::JetStreamManager& jsm, const std::string& api_subject,
                              const char* list_key, const std::function<void(const nlohmann::json&)>& each) {
  try {
    return ForEachStorePageOrThrow(jsm, api_subject, list_key, each);
  } catch (const nlohmann::json::exception& e) {
    return base::Error("invalid answer to " + api_subject + ": " + e.what());
  }
}

}  // namespace

ObjectStoreClient::ObjectStoreClient(platform::Env& env, connection::JetStreamManager jsm,
                                     natsutil::JetStreamContextPtr js, ClientOptions options)
    : shared_(std::make_shared<const Shared>(Shared{std::move(jsm), std::move(js), options, &env})) {}

base::Result<ObjectStore> ObjectStoreClient::Create(const StoreConfig& config) const {
  if (base::Status invalid = ValidateBucketName(config.bucket); !invalid.ok()) return invalid.error();
  auto created = shared_->jsm.Change("STREAM.CREATE." + StreamName(config.bucket), StreamConfigFor(config));
  if (!created.ok()) {
    return base::Error::Wrap("cannot create object store " + base::Quote(config.bucket), created.error());
  }
  return ObjectStore(shared_, config.bucket);
}

base::Result<ObjectStore> ObjectStoreClient::Open(const std::string& bucket) const {
  if (base::Status invalid = ValidateBucketName(bucket); !invalid.ok()) return invalid.error();
  ObjectStore store(shared_, bucket);
  // Building the handle sends nothing, so this request is what finds out that the store is
  // missing.
  auto status = store.Status();
  if (!status.ok()) return status.error();
  return store;
}

base::Status ObjectStoreClient::Delete(const std::string& bucket) const {
  if (base::Status invalid = ValidateBucketName(bucket); !invalid.ok()) return invalid;
  auto deleted = shared_->jsm.Change("STREAM.DELETE." + StreamName(bucket));
  return deleted.ok() ? base::Ok() : base::Status(StoreError(deleted.error(), bucket));
}

base::Result<std::vector<std::string>> ObjectStoreClient::Names() const {
  std::vector<std::string> names;
  auto status = ForEachStorePage(shared_->jsm, "STREAM.NAMES", "streams", [&](const nlohmann::json& name) {
    if (!name.is_string()) return;
    // The request filters by subject, not by stream name, so the name still decides here whether
    // an entry is a store.
    if (auto bucket = BucketOfStream(name.get<std::string>())) names.push_back(*bucket);
  });
  if (!status.ok()) return status.error();
  return names;
}

base::Result<std::vector<StoreStatus>> ObjectStoreClient::Statuses() const {
  std::vector<StoreStatus> statuses;
  // The callback cannot stop the paging, so it keeps the first failure and ignores the entries
  // after it. One store whose status cannot be read fails the whole call instead of silently
  // missing from the list.
  std::optional<base::Error> failure;
  auto status = ForEachStorePage(shared_->jsm, "STREAM.LIST", "streams", [&](const nlohmann::json& info) {
    if (failure) return;
    // A config that is not an object, or a name that is not a string, throws here and comes back
    // as the paging helper's error.
    auto name = info.contains("config") ? info["config"].value("name", "") : std::string();
    if (!BucketOfStream(name)) return;
    auto one = StatusFromStreamInfo(info);
    if (one.ok()) {
      statuses.push_back(std::move(*one));
    } else {
      failure = one.error();
    }
  });
  if (!status.ok()) return status.error();
  if (failure) return *failure;
  return statuses;
}

}  // namespace zorv::objectstore
