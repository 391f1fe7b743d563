/*
 * Runs DoReqAsync and hands back either its error or the number of replies that reached the
 * callback.
 */
#include "natsutil/gather.h"

#include <atomic>

namespace zorv::natsutil {

base::Result<Gathered> Gather(const std::optional<nlohmann::ordered_json>& body, const std::string& subject,
                              int wait_for, std::chrono::nanoseconds max_wait, const ConnectionPtr& conn,
                              const ReplyCallback& callback) {
  std::atomic<int> replies{0};
  base::Status status = DoReqAsync(body, subject, wait_for, max_wait, conn, [&](const std::string& payload) {
    // Counted before the callback runs, so a reply it refuses counts too; the refusal then returns
    // as an error without the count.
    ++replies;
    return callback(payload);
  });
  if (!status.ok()) return status.error();
  return Gathered{replies.load()};
}

bool IsNoResponders(const base::Error& error) { return error.kind() == base::ErrorKind::kNoResponders; }

}  // namespace zorv::natsutil
