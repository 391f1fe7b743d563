// Stands in for zorv-backend in window tests: reports on both streams and
// waits to be killed, so the tests can read its arguments and environment.
#include <unistd.h>

#include <cstdio>

int main() {
  std::printf("stand-in backend ready\n");
  std::fflush(stdout);
  std::fprintf(stderr, "stand-in backend stderr\n");
  for (;;) pause();
}
