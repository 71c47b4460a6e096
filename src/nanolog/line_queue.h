#ifndef ORVEL_NANOLOG_LINE_QUEUE_H_
#define ORVEL_NANOLOG_LINE_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "NanoLog.hpp"

namespace nanolog {

// Unbounded queue of lines: any number of threads push, one thread pops, and
// nothing pushed is ever refused or lost. Lines live in fixed segments of
// slots; a push only claims a slot under a short spin lock and then fills it
// outside the lock, so writers never wait for each other's copying.
class LineQueue {
 public:
  LineQueue();
  ~LineQueue();
  LineQueue(const LineQueue &) = delete;
  LineQueue &operator=(const LineQueue &) = delete;

  void push(NanoLogLine &&line);

  // Consumer only. Returns the oldest line not yet popped, or null when it is
  // not there yet; the pointer stays valid until the next try_pop.
  NanoLogLine *try_pop();

 private:
  static constexpr uint32_t kSlots = 1024;

  struct Slot {
    std::atomic<bool> filled{false};
    alignas(NanoLogLine) unsigned char storage[sizeof(NanoLogLine)];
    NanoLogLine *line() { return reinterpret_cast<NanoLogLine *>(storage); }
  };

  struct Segment {
    Slot slots[kSlots];
    uint32_t claimed = 0;  // guarded by lock_
    std::atomic<Segment *> next{nullptr};
  };

  Slot *claim_slot();
  void lock();
  void unlock();

  std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  Segment *tail_;  // segment that receives new lines; guarded by lock_

  // Consumer side.
  Segment *head_;
  uint32_t read_ = 0;
  NanoLogLine *popped_ = nullptr;
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LINE_QUEUE_H_
