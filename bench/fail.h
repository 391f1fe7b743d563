// How a benchmark program gives up: a line on stderr naming the program and
// what went wrong, and exit status 1, which bench/run-all reports as a
// benchmark that did not finish.
#ifndef ZORV_BENCH_FAIL_H_
#define ZORV_BENCH_FAIL_H_

#include <nats/status.h>

#include <string>

namespace zorv::bench {

[[noreturn]] void Die(const std::string& text);

// Dies unless s is NATS_OK, naming what was being done.
void Check(natsStatus s, const std::string& what);

}  // namespace zorv::bench

#endif  // ZORV_BENCH_FAIL_H_
