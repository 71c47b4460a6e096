#ifndef ORVEL_COMMON_CHECK_H_
#define ORVEL_COMMON_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Like assert, but kept in release builds too: a broken precondition (an
// out-of-range row index, a format the formatter refuses) must stop the
// process rather than read foreign or unwritten memory.
#define ORVEL_CHECK(cond)                                                             \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__, \
                   __PRETTY_FUNCTION__, #cond);                                       \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

#endif  // ORVEL_COMMON_CHECK_H_
