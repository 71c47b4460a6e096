#ifndef ORVEL_TESTS_COMMON_UNIQUE_NAME_H_
#define ORVEL_TESTS_COMMON_UNIQUE_NAME_H_

#include <unistd.h>

#include <atomic>
#include <string>

namespace orvel_test {

// A database or account name that no other test process on the same servers
// uses at the same time (tests run in parallel against one pair of servers).
inline std::string UniqueName(const std::string &prefix) {
  static std::atomic<int> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace orvel_test

#endif  // ORVEL_TESTS_COMMON_UNIQUE_NAME_H_
