/*
 * Builds the connection list as one shared JSON text and reuses what has not changed. Body runs
 * under mu_: Follow carries parts over to a new list, UpdateParts judges and encodes, and Join
 * puts the parts together when no body is left.
 */
#include "connection/list_answer.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "connection/dto.h"
#include "httputil/json_text.h"

namespace zorv::connection {
namespace {

base::Result<std::string> EncodePart(const Connection& record, const ConnectionJudgement& judgement) {
  // Judged on a copy, since the record is shared with the storage's list.
  Connection judged = record;
  ApplyJudgement(judgement, judged);
  return httputil::EncodeJsonText(ConnectionToDTO(judged), /*escape_html=*/false);
}

}  // namespace

base::Result<std::shared_ptr<const std::string>> ConnectionListAnswer::Body(
    const std::shared_ptr<const ConnectionList>& list, const JudgeFn& judge) {
  base::MutexLock lock(mu_);
  // Compares pointers, so a list object seen last time skips Follow.
  if (list != list_) Follow(list);
  if (base::Status status = UpdateParts(judge); !status.ok()) return status.error();
  if (!body_) body_ = Join();
  return body_;
}

void ConnectionListAnswer::Follow(const std::shared_ptr<const ConnectionList>& list) {
  const std::shared_ptr<const ConnectionList> old = std::exchange(list_, list);
  const ConnectionList::Entries empty;
  const ConnectionList::Entries& old_entries = old ? old->entries() : empty;
  const ConnectionList::Entries& entries = list->entries();
  if (entries == old_entries) return;  // the same records: parts, order and body stay
  std::vector<Part> parts(entries.size());
  // Both lists are in key order: one walk finds the entries they share.
  size_t old_at = 0;
  for (size_t at = 0; at < entries.size(); ++at) {
    while (old_at < old_entries.size() && old_entries[old_at]->key < entries[at]->key) ++old_at;
    // The same shared entry, not just the same key: a key whose entry was replaced keeps an empty
    // part, to be made anew.
    if (old_at < old_entries.size() && old_entries[old_at] == entries[at]) {
      parts[at] = std::move(parts_[old_at]);
    }
  }
  parts_ = std::move(parts);
  walked_ = false;
  by_name_.resize(entries.size());
  std::iota(by_name_.begin(), by_name_.end(), 0);
  // Stable, so records of equal name keep their list order, which is key order.
  std::stable_sort(by_name_.begin(), by_name_.end(), [&](uint32_t a, uint32_t b) {
    return entries[a]->record.name < entries[b]->record.name;
  });
  body_.reset();
}

base::Status ConnectionListAnswer::UpdateParts(const JudgeFn& judge) {
  if (walked_) {
    for (uint32_t at : rejudged_) {
      if (base::Status status = UpdatePart(at, judge); !status.ok()) return status;
    }
    return base::Ok();
  }
  // Filled from scratch, since a walk that failed halfway may have left indexes here.
  rejudged_.clear();
  for (size_t at = 0; at < parts_.size(); ++at) {
    if (base::Status status = UpdatePart(at, judge); !status.ok()) return status;
    if (!parts_[at].judgement.fixed) rejudged_.push_back(static_cast<uint32_t>(at));
  }
  walked_ = true;
  return base::Ok();
}

base::Status ConnectionListAnswer::UpdatePart(size_t at, const JudgeFn& judge) {
  Part& part = parts_[at];
  // A fixed judgement does not change, so judge is not called again.
  if (part.made && part.judgement.fixed) return base::Ok();
  const Connection& record = (*list_)[at];
  ConnectionJudgement judgement = judge(record);
  if (part.made && part.judgement == judgement) return base::Ok();
  // Dropped before encoding, so a failure cannot leave an old body to be served.
  body_.reset();
  auto text = EncodePart(record, judgement);
  if (!text.ok()) {
    // Forces a full walk next time, which tries this part again.
    part.made = false;
    walked_ = false;
    return text.error();
  }
  part = Part{true, std::move(judgement), std::move(*text)};
  return base::Ok();
}

std::shared_ptr<const std::string> ConnectionListAnswer::Join() const {
  size_t size = 3;  // brackets and the newline
  // One more byte for each part's comma; the last part leaves one spare.
  for (const Part& part : parts_) size += part.text.size() + 1;
  auto body = std::make_shared<std::string>();
  body->reserve(size);
  *body += '[';
  for (uint32_t at : by_name_) {
    // Longer than the opening bracket means a part is already in.
    if (body->size() > 1) *body += ',';
    *body += parts_[at].text;
  }
  *body += "]\n";
  return body;
}

}  // namespace zorv::connection
