/*
 * Turns HTTP requests about a stream's messages into calls on MessageService and writes the
 * outcome back. The connection and stream come from the path. Input refused here is answered as a
 * validation error before the service is called, and a failed deletion or count as a technical
 * error. The two lookups differ: a key that fails carries its error inside its own entry, so the
 * list is sent all the same.
 */
#include "stream/message_handlers.h"

#include "httputil/respond.h"

namespace zorv::stream {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using OrderedJson = nlohmann::ordered_json;

struct StreamTarget {
  std::string connection_id;
  std::string stream;
};

StreamTarget StreamTargetOf(const Request& r) { return {r.PathParam("connectionID"), r.PathParam("name")}; }

OrderedJson LookupResultsToDTO(const std::vector<MessageLookupResult>& results) {
  OrderedJson list = OrderedJson::array();
  for (const MessageLookupResult& result : results) list.push_back(MessageLookupResultToDTO(result));
  return list;
}

// Empty pieces are dropped, while order and duplicates are kept: "5,,7," gives "5" and "7".
// Nothing is checked for digits here; LookUpSequences does that key by key, so one bad key does
// not spoil the rest.
std::vector<std::string> SequenceKeys(const std::string& path_value) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start <= path_value.size()) {
    size_t comma = path_value.find(',', start);
    if (comma == std::string::npos) comma = path_value.size();
    if (comma > start) keys.push_back(path_value.substr(start, comma - start));
    start = comma + 1;
  }
  return keys;
}

}  // namespace

void MessagesBySubjects(MessageService& service, ResponseWriter& w, Request& r) {
  const StreamTarget t = StreamTargetOf(r);
  auto subjects = r.NameQueryValues("subject[]");
  if (!subjects.ok()) return httputil::SendValidationError(w, subjects.error());
  httputil::SendJSON(w, LookupResultsToDTO(service.LookUpSubjects(r.ctx, t.connection_id, t.stream, *subjects)));
}

void MessagesBySequences(MessageService& service, ResponseWriter& w, Request& r) {
  const StreamTarget t = StreamTargetOf(r);
  httputil::SendJSON(w, LookupResultsToDTO(service.LookUpSequences(r.ctx, t.connection_id, t.stream,
                                                                   SequenceKeys(r.PathParam("sequence")))));
}

void DeleteMessages(MessageService& service, ResponseWriter& w, Request& r) {
  const StreamTarget t = StreamTargetOf(r);
  std::vector<uint64_t> sequences;
  // All values are parsed before the first deletion is asked for, so that a single bad one leaves
  // the stream as it was and the answer "nothing was deleted" is true.
  for (const std::string& value : r.QueryValues("seq[]")) {
    auto sequence = ParseSequence(value);
    if (!sequence.ok()) {
      service.log().Error("failed to parse seq", {logging::Err(sequence.error())});
      return httputil::SendValidationError(w, base::Error::Wrap("nothing was deleted", sequence.error()));
    }
    sequences.push_back(*sequence);
  }
  // The messages are deleted by separate requests, so an error here does not mean that none of
  // them is gone.
  if (base::Status deleted = service.DeleteMessages(t.connection_id, t.stream, sequences); !deleted.ok()) {
    service.log().Error("failed to delete stream messages", {{"connectionID", t.connection_id},
                                                            {"streamName", t.stream},
                                                            {"seqUints", sequences},
                                                            logging::Err(deleted.error())});
    return httputil::SendTechnicalError(w, deleted.error());
  }
  w.WriteHeader(204);
}

void CountsBySubject(MessageService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const StreamTarget t = StreamTargetOf(r);
  auto counts = service.CountsBySubject(t.connection_id, t.stream);
  if (!counts.ok()) {
    log.Error("failed to get stream messages stats", {logging::Err(counts.error())});
    return httputil::SendTechnicalError(w, counts.error());
  }
  OrderedJson body = OrderedJson::object();
  // The map yields its subjects sorted and ordered_json keeps the order of insertion, so the body
  // lists them in sorted order.
  for (const auto& [subject, count] : *counts) body[subject] = count;
  httputil::SendJSON(w, body);
}

}  // namespace zorv::stream
