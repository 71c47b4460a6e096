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
// thread that logs little costs little, and grow to a fixed size, so that a
// busy one seldom needs another.
//
// The consumer hands the full-size segments it has read through back to the
// producer through a stock, and keeps a few fresh ones in it besides, so
// a queue that keeps up costs the caller no allocation and no first touch of
// pages. Only a producer that runs more than the stock ahead of the consumer
// allocates on its own thread.
//
// The consumer only reads the slots, it never writes them, and it takes each
// slot it has popped out of the caches: the producer then fills a slot again
// without waiting for the consumer's core to give up its copy. The producer
// clears the flag of the next slot before it publishes a line, so the
// consumer never sees a flag left from an earlier round of the segment.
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
  // Consumer only: tops the stock up for a producer that has reached the full
  // segment size.
  void prepare();

 private:
  static constexpr uint32_t kFirstSlots = 16;
  static constexpr uint32_t kSlots = 256;  // 64 KB, below malloc's mmap threshold
  // A burst of 16,384 lines (a producer's batch of delivery reports) needs no
  // fresh memory; the stock of a thread that ran that far ahead stays at most
  // 4 MB.
  static constexpr uint32_t kMaxStock = 64;
  // Fresh segments kept ready, so that the producer finds one even when it
  // fills segments faster than the consumer passes by.
  static constexpr uint32_t kReadyStock = 2;

  // Whole cache lines per slot: the writer reads a line while its thread
  // fills the next slot, and neither should wait for the other's line.
  struct alignas(64) Slot {
    std::atomic<bool> filled{false};
    alignas(NanoLogLine) unsigned char storage[sizeof(NanoLogLine)];
    NanoLogLine *line() { return reinterpret_cast<NanoLogLine *>(storage); }
  };
  static_assert(sizeof(Slot) == 256, "a slot is four cache lines");

  struct Segment {
    explicit Segment(uint32_t n) : size(n), slots(new Slot[n]) {}
    const uint32_t size;
    std::unique_ptr<Slot[]> slots;
    std::atomic<Segment *> next{nullptr};
    Segment *next_in_stock = nullptr;
  };

  static void DeleteChain(Segment *first);

  // Consumer only: `done` is read through and the producer has left it.
  void recycle(Segment *done);
  // Consumer only.
  void give(Segment *ready);
  // Producer only: a ready segment from the stock, or null.
  Segment *take();
  // Producer only: links the next segment behind the full tail.
  void next_segment();
  // Producer only, a few lines before the switch: takes the next segment and
  // fetches its head and first slot for writing; earlier still, the stock's
  // cache line. The switch then finds them in its cache instead of waiting
  // for the consumer's core, which made most switches the slowest call of
  // their burst.
  void warm_next();
  static constexpr uint32_t kWarmHanded = 32;  // slots left when handed_ is fetched
  static constexpr uint32_t kWarmNext = 8;     // slots left when the next segment is taken

  // Segments handed from the consumer to the producer: the consumer pushes
  // one at a time, the producer takes the whole chain at once.
  std::atomic<Segment *> handed_{nullptr};
  // Segments the producer has taken from the stock; written by the producer
  // alone, so that taking one costs no atomic read-modify-write, and next to
  // handed_, whose cache line the producer has just fetched when it takes one.
  std::atomic<uint32_t> taken_count_{0};

  std::atomic<bool> closed_{false};

  // Each side's own fields on cache lines of their own: both sides touch them
  // for every line, and sharing a cache line would pass it to and fro.
  alignas(64) Segment *tail_;  // producer side
  uint32_t written_ = 0;
  Segment *taken_ = nullptr;
  Segment *next_ = nullptr;  // taken ahead of the switch to it

  alignas(64) Segment *head_;  // consumer side
  uint32_t read_ = 0;
  uint32_t given_count_ = 0;  // segments handed to the stock

  // Consumer only: segments in handed_ and in the producer's taken_.
  uint32_t stock() const { return given_count_ - taken_count_.load(std::memory_order_relaxed); }
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LINE_QUEUE_H_
