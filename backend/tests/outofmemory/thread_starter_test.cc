#include "base/thread_starter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// The allocations of this test program (a program of its own, so that no
// other test runs on them), with one that can be made to fail: the only way
// to have the thread constructor run out of memory on demand.
namespace {
thread_local bool fail_next_allocation = false;
}  // namespace

// Every plain form is replaced, so that each allocation is freed by the same
// allocator (the sanitizers check); the aligned forms stay the library's.
void* operator new(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zorv::base {
namespace {

// A thread whose state cannot be allocated is a reason, like a refused one,
// never an exception.
TEST(ThreadStarterTest, AThreadWithoutMemoryForItsStateIsAReason) {
  bool ran = false;
  fail_next_allocation = true;
  Result<std::thread> started = StartStdThread([&ran] { ran = true; });
  fail_next_allocation = false;
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "std::bad_alloc");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zorv::base
