// Executes a typical payload template (a JSON object with ten function
// calls) in paired rounds with a plain snprintf of the same shape, 100,000
// of each per round (BENCH_TEMPLATE_ITERATIONS).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fail.h"
#include "paired.h"
#include "platform/env.h"
#include "template/engine.h"

namespace {

// Times two ways of building the same ten-field JSON text: the template engine filling the payload
// below, and one snprintf call with a matching format. Both bodies run through Repeat, which reads
// and advances a running index owned by main, so each variant keeps its own count from call to
// call. The lengths of both outputs go into one shared total that decides the exit code. Parsing
// happens once, before the timing, so only execution is measured.
constexpr char kPayload[] =
    R"({"id":"{{ rand_uuid_v4() }}","n":{{ msg_count() }},"subject":"{{ msg_subject() }}",)"
    R"("name":"{{ rand_person_first_name() }}","email":"{{ rand_string_email() }}",)"
    R"("amount":{{ rand_int_range(1, 1000) }},"ok":{{ rand_bool() }},"city":"{{ rand_address_city() }}",)"
    R"("ip":"{{ rand_ip_v4() }}","at":{{ time_now_timestamp() }}})";

// Milliseconds of `iterations` calls of body, counted on from *done.
template <typename Body>
double Repeat(long iterations, long* done, Body body) {
  return zorv::bench::TimeMs([&] {
    // The index goes on where the previous call stopped: with 100,000 iterations, the first call
    // runs body for 0 to 99,999 and the second for 100,000 to 199,999.
    for (long end = *done + iterations; *done < end; ++*done) body(*done);
  });
}

}  // namespace

int main() {
  using namespace zorv::tmpl;
  const long iterations = static_cast<long>(zorv::bench::EnvNumber("BENCH_TEMPLATE_ITERATIONS", 100'000));

  auto engine = NewTemplateEngine(zorv::platform::Env::Default());
  auto compiled = engine->Parse("payload", kPayload);
  if (!compiled.ok()) zorv::bench::Die("parse failed: " + compiled.error().message());
  int64_t count = 0;
  // The map is built once and reused; msg_count holds a reference to count, so it yields the value
  // current at the time of each execution.
  VarMap vars = {
      {"msg_count", Function([&count](std::span<const Value>) -> zorv::base::Result<Value> { return Value(count); })},
      {"msg_subject", Function([](std::span<const Value>) -> zorv::base::Result<Value> { return Value("orders.new"); })},
  };
  size_t bytes = 0;
  long executed = 0;
  long formatted = 0;
  zorv::bench::Rounds rounds("template payload (10 function calls), " + zorv::bench::Count(iterations) +
                             " executions per round");
  rounds.Add("template", [&] {
    return Repeat(iterations, &executed, [&](long i) {
      // Set before Execute because msg_count reads it during the call; i + 1 is also what the
      // snprintf variant prints as "n".
      count = i + 1;
      auto out = (*compiled)->Execute(vars);
      if (!out.ok()) {
        zorv::bench::Die("execution failed: " + out.error().message());
      }
      bytes += out->size();
    });
  });

  char buffer[512];
  rounds.Add("snprintf", [&] {
    return Repeat(iterations, &formatted, [&](long i) {
      int n = std::snprintf(buffer, sizeof buffer,
                            R"({"id":"%s","n":%ld,"subject":"%s","name":"%s","email":"%s","amount":%d,"ok":%s,)"
                            R"("city":"%s","ip":"%s","at":%ld})",
                            "0b8e5c1e-33a4-4b55-9d5e-2f0d1f6c7a10", i + 1, "orders.new", "Ada", "adadahl@weber.io",
                            static_cast<int>(i % 1000) + 1, i % 2 ? "true" : "false", "Oslo", "10.1.2.3",
                            1765700000L + i);
      // snprintf returns the length without the terminating null, which compares with out->size()
      // above.
      bytes += static_cast<size_t>(n);
    });
  });
  rounds.Figure("template engine, executions × snprintf of the same shape",
                zorv::bench::Speed("template", "snprintf"));
  rounds.Run();
  // Using the total here keeps the produced text from being unused work; the program ends with 0
  // once any output was counted.
  return bytes == 0;
}
