#include "httputil/recoverer.h"

#include <execinfo.h>

#include <cstdio>
#include <exception>
#include <string>

#include "httputil/respond.h"

namespace zorv::httputil {
namespace {

// The current thread's call stack, one frame per line.
std::string StackTrace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += symbols != nullptr ? symbols[i] : "?";
    text += '\n';
  }
  free(symbols);
  return text;
}

void Recover(ResponseWriter& w, const std::string& message, const std::string& stack) {
  std::fprintf(stderr, "panic: %s\n\n%s\n", message.c_str(), stack.c_str());
  std::fflush(stderr);
  SendPanicError(w, base::Error(message), stack);
}

}  // namespace

// The stack trace is taken in the catch block: the inner frames are gone by
// then, but the trace still shows where the fault was caught and the request
// path through the middleware.
Handler Recoverer(Handler next) {
  return [next = std::move(next)](ResponseWriter& w, Request& r) {
    try {
      next(w, r);
    } catch (const AbortResponse&) {
      throw;
    } catch (const std::exception& e) {
      Recover(w, e.what(), StackTrace());
    } catch (const std::string& text) {
      Recover(w, text, StackTrace());
    } catch (const char* text) {
      Recover(w, text != nullptr ? text : "", StackTrace());
    } catch (...) {
      // An answer of 500 rather than an empty 200, so the client sees the failure.
      Recover(w, "unknown panic", StackTrace());
    }
  };
}

}  // namespace zorv::httputil
