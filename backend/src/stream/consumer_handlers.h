// The handlers of the consumer routes under /streams/{name}/consumers. log:
// the feature logger or the process-wide logger on standard error, as the
// route table chooses.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/consumer_service.h"

namespace zorv::stream {

// The handlers here share one parameter list. The service and the logger are borrowed by
// reference, so both must outlive the call, and the answer goes out through w because nothing is
// returned.
void ListConsumers(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                   httputil::Request& r);
void GetConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                 httputil::Request& r);
void CreateConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                    httputil::Request& r);
void UpdateConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                    httputil::Request& r);
void DuplicateConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                       httputil::Request& r);
// ConsumerService answers this dry run with the configuration after its defaults are filled in,
// and creates no consumer.
void CreateDryRun(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                  httputil::Request& r);
// The matching service call answers two configurations, the current one and the merged one, and
// leaves the consumer unchanged.
void UpdateDryRun(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                  httputil::Request& r);
void DeleteConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                    httputil::Request& r);
void PauseConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                   httputil::Request& r);
// ConsumerService resumes with the same server request as a pause, only without an end time.
void ResumeConsumer(ConsumerService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                    httputil::Request& r);

}  // namespace zorv::stream
