// Taking a queue or a segment for a line can run out of memory: the bad_alloc
// reaches the caller, and the log stays usable: it can still be replaced,
// which waits for every thread that names it in its guard slot, and later
// lines are written. Its own program: it replaces the global operator new.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "NanoLog.hpp"
#include "log_files.h"

namespace {

thread_local bool t_fail_allocations = false;

void *Allocate(size_t size, size_t alignment) {
  if (t_fail_allocations) throw std::bad_alloc();
  if (size == 0) size = 1;
  void *memory =
      alignment <= alignof(std::max_align_t)
          ? std::malloc(size)
          : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void *AllocateNoThrow(size_t size, size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

void *operator new(size_t size) { return Allocate(size, 0); }
void *operator new[](size_t size) { return Allocate(size, 0); }
void *operator new(size_t size, std::align_val_t a) { return Allocate(size, size_t(a)); }
void *operator new[](size_t size, std::align_val_t a) { return Allocate(size, size_t(a)); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size, 0);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size, 0);
}
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size, size_t(a));
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size, size_t(a));
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using nanolog_test::TempDir;

// Opens a log in `dir`; a replacement that never returns ends the program
// loudly rather than letting the test hang.
void OpenOrGiveUp(const std::string &dir, const std::string &name) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([done, dir, name] {
    nanolog::initialize(nanolog::GuaranteedLogger(), dir, name, 1);
    done->set_value();
  }).detach();
  if (returned.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "replacing the log never returned: a guard slot still names it\n");
    std::_Exit(1);
  }
}

TEST(NanoLogAllocationFailureTest, LogStaysUsableAfterBadAlloc) {
  const struct {
    const char *name;
    int lines_before;  // in the log that runs out of memory
  } cases[] = {
      {"taking a queue", 0},     // the thread's first line in that log
      {"taking a segment", 16},  // a queue's first segment holds 16 lines
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LOG_INFO << "gives this thread its guard slot";
    OpenOrGiveUp(dir.path(), "/short");
    for (int n = 0; n < c.lines_before; ++n) LOG_INFO << "before " << n;
    t_fail_allocations = true;
    EXPECT_THROW(LOG_INFO << "not logged", std::bad_alloc);
    t_fail_allocations = false;
    OpenOrGiveUp(dir.path(), "/next");
    LOG_INFO << "after";
    OpenOrGiveUp(dir.path(), "/last");

    EXPECT_THAT(nanolog_test::SplitLines(nanolog_test::ReadFile(dir.path() + "/short.1.txt")),
                testing::SizeIs(c.lines_before));
    EXPECT_THAT(nanolog_test::SplitLines(nanolog_test::ReadFile(dir.path() + "/next.1.txt")),
                testing::ElementsAre(testing::EndsWith("] after")));
  }
}

}  // namespace
