#ifndef ORVEL_NANOLOG_LINE_QUEUE_H_
#define ORVEL_NANOLOG_LINE_QUEUE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "NanoLog.hpp"

namespace nanolog {

// Unbounded queue of the lines of one logging thread, read by the writer
// thread: one producer, one consumer, no lock, and nothing pushed is ever
// refused. Lines live in segments of slots; segments start small, so that a
// thread that logs little costs little, and grow, so that a busy one seldom
// allocates. The consumer hands the last segment it has read through back to
// the producer, which refills it instead of taking fresh memory, so a queue
// that keeps up costs the caller no allocation and no first touch of pages.
class LineQueue {
 public:
  LineQueue();
  ~LineQueue();
  LineQueue(const LineQueue &) = delete;
  LineQueue &operator=(const LineQueue &) = delete;

  // Producer only.
  void push(NanoLogLine &&line);
  // Producer only, after its last push: the queue may go once it is empty.
  void close() { closed_.store(true, std::memory_order_release); }

  // Consumer only: closed by its producer and every line popped.
  bool finished() { return closed_.load(std::memory_order_acquire) && front() == nullptr; }

  // Consumer only: the oldest line not yet popped, or null when none is there.
  NanoLogLine *front();
  // Consumer only, after front() gave a line: drops that line.
  void pop();

 private:
  static constexpr uint32_t kFirstSlots = 16;
  static constexpr uint32_t kMaxSlots = 1024;

  struct Slot {
    std::atomic<bool> filled{false};
    alignas(NanoLogLine) unsigned char storage[sizeof(NanoLogLine)];
    NanoLogLine *line() { return reinterpret_cast<NanoLogLine *>(storage); }
  };

  struct Segment {
    explicit Segment(uint32_t n) : size(n), slots(new Slot[n]) {}
    const uint32_t size;
    std::unique_ptr<Slot[]> slots;
    std::atomic<Segment *> next{nullptr};
  };

  // Consumer only: `done` is read through and the producer has left it.
  void recycle(Segment *done);

  // Owned by whichever side took it last; exchanged, never shared.
  std::atomic<Segment *> spare_{nullptr};

  // Producer side.
  Segment *tail_;
  uint32_t written_ = 0;

  std::atomic<bool> closed_{false};

  // Consumer side.
  Segment *head_;
  uint32_t read_ = 0;
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LINE_QUEUE_H_
