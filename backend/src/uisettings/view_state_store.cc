/*
 * Reads and writes one JSON record per connection in that connection's settings bucket. Both
 * directions check the connection ID first and do their database work inside an Update callback.
 * Reading parses and decodes the text after the transaction, so a damaged record comes back as
 * data loss and not as a database failure.
 */
#include "uisettings/view_state_store.h"

#include <optional>

#include "feature/connection_id.h"
#include "httputil/json_text.h"
#include "uisettings/keys.h"

namespace zorv::uisettings {

namespace {

constexpr std::string_view kViewStateKey = "view_state";

// The parser throws on malformed text; the exception becomes an error value here so that it does
// not leave GetViewState.
base::Result<nlohmann::ordered_json> ParseStored(const std::string& text) {
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return base::Error(httputil::JsonExceptionText(e), base::ErrorKind::kDataLoss);
  }
}

}  // namespace

base::Result<ConnectionViewState> ViewStateStorageService::GetViewState(
    std::string_view connection_id) {
  if (base::Status status = feature::CheckConnectionID(connection_id); !status.ok()) return status.error();
  std::optional<std::string> stored;
  // A write transaction: the bucket function creates the bucket when missing.
  auto status = ds_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = settings_bucket_(tx, connection_id);
    if (!bucket.ok()) return bucket.error();
    stored = bucket->Get(kViewStateKey);
    return base::Ok();
  });
  // The answer when the transaction worked but found no record; each failure below replaces it. A
  // missing record is thus returned without a log line.
  base::Result<ConnectionViewState> result =
      base::Error("view state not found", base::ErrorKind::kNotFound);
  if (!status.ok()) {
    result = status.error();
  } else if (stored) {
    auto json = ParseStored(*stored);
    if (!json.ok()) {
      result = json.error();
    } else if (auto state = ViewStateFromJson(*json); !state.ok()) {
      // The same decoder serves request bodies, so its text is kept but the kind is set to blame
      // the stored record.
      result = base::Error(state.error().message(), base::ErrorKind::kDataLoss);
    } else {
      state->connection_id = std::string(connection_id);
      return std::move(state).value();
    }
  }
  if (!result.error().Is(base::ErrorKind::kNotFound)) {
    log_.Error("failed to get view state", {logging::Err(result.error())});
  }
  return result;
}

base::Status ViewStateStorageService::SetViewState(std::string_view connection_id,
                                                   const ConnectionViewState& state) {
  if (base::Status status = feature::CheckConnectionID(connection_id); !status.ok()) return status;
  // Encoding comes before the transaction, so a state that cannot be encoded leaves the old record
  // in place.
  auto text = httputil::EncodeJsonText(ViewStateToJson(state), /*escape_html=*/true);
  if (!text.ok()) return text.error();
  return ds_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = settings_bucket_(tx, connection_id);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(kViewStateKey, *text);
  });
}

}  // namespace zorv::uisettings
