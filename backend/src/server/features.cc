/*
 * Runs a fixed table of feature start functions against one shared set of services and one route
 * table. Each entry carries its name and optional log texts, so the loop treats all features
 * alike. The first failure is logged under the feature's name and handed to the caller, and later
 * entries do not run.
 */
#include "server/features.h"

#include <string>

#include "accountinfo/feature.h"
#include "activity/feature.h"
#include "cache/feature.h"
#include "connection/feature.h"
#include "globalsettings/feature.h"
#include "healthcheck/feature.h"
#include "microservices/feature.h"
#include "objectstore/feature.h"
#include "schemaregistry/feature.h"
#include "servers/feature.h"
#include "stream/feature.h"
#include "testingclient/feature.h"
#include "uisettings/feature.h"

namespace zorv::server {
namespace {

struct Feature {
  const char* name;
  base::Status (*start)(const feature::Services&, feature::Routes&);
  // Records logged before and after the start; "" for none.
  const char* starting;
  const char* started;
};

// Array order is start order. The "Starting connection features..." and "Connection features
// started" records bracket the entries from ui settings to schema registry, so a new first or last
// entry of that group must take over the text.
constexpr Feature kFeatures[] = {
    {"healthcheck", healthcheck::Start, "", "Healthcheck started"},
    {"global settings", globalsettings::Start, "Starting global settings...", "Global settings started"},
    {"cache", cache::Start, "Starting cache...", "Cache started"},
    {"testing client", testingclient::Start, "", ""},
    {"ui settings", uisettings::Start, "Starting connection features...", ""},
    {"connection feature", connection::Start, "", ""},
    {"stream service", stream::Start, "", ""},
    {"servers", servers::Start, "", ""},
    {"micro services", microservices::Start, "", ""},
    {"account info", accountinfo::Start, "", ""},
    {"object stores", objectstore::Start, "", ""},
    {"activities", activity::Start, "", ""},
    {"schema registry", schemaregistry::Start, "", "Connection features started"},
};

}  // namespace

base::Status StartFeatures(const feature::Services& services, feature::Routes& routes) {
  const logging::Logger& log = services.log;
  log.Info("Starting features...");
  for (const Feature& feature : kFeatures) {
    // Tests the first character: "" begins with the terminator and logs nothing, while a null
    // pointer would crash here.
    if (*feature.starting) log.Info(feature.starting);
    if (base::Status status = feature.start(services, routes); !status.ok()) {
      log.Error(std::string("Failed to start ") + feature.name, {logging::Err(status.error())});
      return status;
    }
    if (*feature.started) log.Info(feature.started);
  }
  return base::Ok();
}

}  // namespace zorv::server
