/*
 * Ends the program with a message, either directly or when a nats.c status is not OK, adding that
 * status's text.
 */
#include "fail.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>

#include <nats/nats.h>

namespace zorv::bench {

void Die(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  std::exit(1);
}

void Check(natsStatus s, const std::string& what) {
  if (s != NATS_OK) Die(what + ": " + natsStatus_GetText(s));
}

}  // namespace zorv::bench
