#ifndef ORVEL_NANOLOG_WALL_CLOCK_H_
#define ORVEL_NANOLOG_WALL_CLOCK_H_

#include <time.h>

#include <cstdint>

namespace nanolog {

// Microseconds since the epoch: the time stamp of a line.
inline uint64_t NowMicros() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_WALL_CLOCK_H_
