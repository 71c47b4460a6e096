#ifndef ORVEL_TESTS_PLUGIN_BREVIL_TEST_EVENTS_H_
#define ORVEL_TESTS_PLUGIN_BREVIL_TEST_EVENTS_H_

// The change events that the test host publishes and the tests expect back.
// Header-only: the host builds it in the pre-2011 string layout, the tests in
// the default one.

#include <cstddef>
#include <string>

namespace brevil_test {

// Event number `index` with `size` bytes: a pattern that differs per event,
// with a zero byte in the middle so that only the length can bound it.
inline std::string MakeEvent(size_t index, size_t size) {
  std::string event(size, '\0');
  for (size_t j = 0; j < size; ++j) {
    event[j] = static_cast<char>((index * 131 + j * 7 + 1) & 0xff);
  }
  if (size >= 3) event[size / 2] = '\0';
  return event;
}

}  // namespace brevil_test

#endif  // ORVEL_TESTS_PLUGIN_BREVIL_TEST_EVENTS_H_
