// Catches a fault (an exception) raised by the inner handlers, so that one
// failing request never ends the server.
#pragma once

#include "httputil/http.h"

namespace zorv::httputil {

// Thrown by a handler to make the server drop the connection without an
// answer. Recoverer passes it on unchanged.
struct AbortResponse {};

// Middleware: runs the inner handler; when it throws, prints the fault and a
// stack trace to standard error and answers with SendPanicError (the error
// text of a std::exception, or the thrown text). Any other thrown value also
// answers 500, with the text "unknown panic".
Handler Recoverer(Handler next);

}  // namespace zorv::httputil
