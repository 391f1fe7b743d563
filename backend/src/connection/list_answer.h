// The answer of GET /api/connections. Each record's part is kept while the
// record (the same shared entry of the storage's list) and its judgement stay
// the same, and the whole body while every part does. A record whose
// judgement is fixed is judged once, so a repeated list costs a judgement of
// the records that read files, and neither a record nor the body is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "connection/connection.h"
#include "connection/storage.h"
#include "connection/validity.h"

namespace zorv::connection {

class ConnectionListAnswer {
 public:
  using JudgeFn = std::function<ConnectionJudgement(const Connection&)>;

  // The JSON array of the records' ConnectionDTOs, each record with the
  // judgement `judge` gives it now, ordered by name (records of the same name
  // in ID order), and a newline. The body is shared: it never changes.
  base::Result<std::shared_ptr<const std::string>> Body(const std::shared_ptr<const ConnectionList>& list,
                                                        const JudgeFn& judge);

 private:
  struct Part {
    bool made = false;
    ConnectionJudgement judgement;  // as the text shows it
    std::string text;
  };

  // Moves to the new list, keeping the parts of the records it shares with
  // the old one.
  void Follow(const std::shared_ptr<const ConnectionList>& list) REQUIRES(mu_);
  // Judges again every record whose judgement is not fixed (all of them
  // after a change of list) and encodes the parts whose judgement changed;
  // fails when one cannot be encoded.
  base::Status UpdateParts(const JudgeFn& judge) REQUIRES(mu_);
  base::Status UpdatePart(size_t at, const JudgeFn& judge) REQUIRES(mu_);
  std::shared_ptr<const std::string> Join() const REQUIRES(mu_);

  base::Mutex mu_;
  std::shared_ptr<const ConnectionList> list_ GUARDED_BY(mu_);  // of the parts
  std::vector<Part> parts_ GUARDED_BY(mu_);                     // by index of list_
  std::vector<uint32_t> by_name_ GUARDED_BY(mu_);               // indexes of list_ in answer order
  bool walked_ GUARDED_BY(mu_) = false;                         // every part made since the list changed
  std::vector<uint32_t> rejudged_ GUARDED_BY(mu_);              // indexes of the parts judged at each answer
  std::shared_ptr<const std::string> body_ GUARDED_BY(mu_);     // null after a part changed
};

}  // namespace zorv::connection
