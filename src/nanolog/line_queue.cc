#include "line_queue.h"

#include <algorithm>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace nanolog {

namespace {

#if defined(__x86_64__)
bool HasClflushopt() {
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_CLFLUSHOPT) != 0;
}

__attribute__((target("clflushopt"))) void FlushLinesOpt(char *first, size_t lines) {
  for (size_t i = 0; i < lines; ++i) _mm_clflushopt(first + 64 * i);
}
#endif

// Takes the given cache lines out of every cache. The writer's copy of a
// slot it has read would otherwise stay in its core's cache, and the logging
// thread's next write to that slot, a round of the segment later, would have
// to wait for that copy to be invalidated: measured, this doubled the cost of
// a logging statement whenever the two threads ran on different cores.
void FlushLines(void *first, size_t lines) {
#if defined(__x86_64__)
  static const bool has_clflushopt = HasClflushopt();
  char *at = static_cast<char *>(first);
  if (has_clflushopt) {
    FlushLinesOpt(at, lines);
  } else {
    for (size_t i = 0; i < lines; ++i) _mm_clflush(at + 64 * i);
  }
#else
  (void)first;
  (void)lines;
#endif
}

}  // namespace

LineQueue::LineQueue() : tail_(new Segment(kFirstSlots)), head_(tail_) {}

LineQueue::~LineQueue() {
  while (front() != nullptr) pop();
  while (head_ != nullptr) {
    Segment *next = head_->next.load(std::memory_order_acquire);
    delete head_;
    head_ = next;
  }
  DeleteChain(handed_.load());
  DeleteChain(taken_);
  delete next_;
}

void LineQueue::DeleteChain(Segment *first) {
  while (first != nullptr) {
    Segment *next = first->next_in_stock;
    delete first;
    first = next;
  }
}

void LineQueue::push(NanoLogLine &&line) {
  if (written_ == tail_->size) next_segment();
  Slot *slots = tail_->slots.get();
  Slot &slot = slots[written_++];
  new (slot.storage) NanoLogLine(std::move(line));
  if (written_ < tail_->size) slots[written_].filled.store(false, std::memory_order_relaxed);
  slot.filled.store(true, std::memory_order_release);
  uint32_t left = tail_->size - written_;
  if (left == kWarmHanded) {
    if (taken_ == nullptr && next_ == nullptr) __builtin_prefetch(&handed_, 1);
  } else if (left == kWarmNext) {
    warm_next();
  }
}

void LineQueue::warm_next() {
  if (next_ == nullptr) next_ = take();
  if (next_ == nullptr) return;
  __builtin_prefetch(next_, 1);
  for (uint32_t line = 0; line < sizeof(Slot) / 64; ++line) {
    __builtin_prefetch(reinterpret_cast<char *>(next_->slots.get()) + 64 * line, 1);
  }
}

void LineQueue::next_segment() {
  Segment *fresh = next_ != nullptr ? next_ : take();
  next_ = nullptr;
  if (fresh == nullptr) {
    fresh = new Segment(std::min(tail_->size * 2, kSlots));
  } else {
    // Left from the segment's earlier round; the consumer looks at this flag
    // as soon as the segment is linked.
    fresh->slots[0].filled.store(false, std::memory_order_relaxed);
  }
  // Linking the next segment is the producer's last touch of the full one:
  // from here on the consumer may recycle it.
  tail_->next.store(fresh, std::memory_order_release);
  tail_ = fresh;
  written_ = 0;
}

LineQueue::Segment *LineQueue::take() {
  if (taken_ == nullptr) taken_ = handed_.exchange(nullptr, std::memory_order_acquire);
  Segment *ready = taken_;
  if (ready != nullptr) {
    taken_ = ready->next_in_stock;
    taken_count_.store(taken_count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  return ready;
}

NanoLogLine *LineQueue::front() {
  if (read_ == head_->size) {
    Segment *next = head_->next.load(std::memory_order_acquire);
    if (next == nullptr) return nullptr;
    recycle(head_);
    head_ = next;
    read_ = 0;
  }
  Slot &slot = head_->slots[read_];
  return slot.filled.load(std::memory_order_acquire) ? slot.line() : nullptr;
}

void LineQueue::pop() {
  Slot &slot = head_->slots[read_++];
  slot.line()->~NanoLogLine();
  FlushLines(&slot, sizeof slot / 64);
}

void LineQueue::recycle(Segment *done) {
  if (done->size != kSlots || stock() >= kMaxStock) {
    delete done;  // outgrown, or more in stock than a burst needs
    return;
  }
  done->next.store(nullptr, std::memory_order_relaxed);
  give(done);
}

void LineQueue::prepare() {
  if (head_->size != kSlots) return;
  for (uint32_t n = stock(); n < kReadyStock; ++n) {
    give(new Segment(kSlots));
  }
}

void LineQueue::give(Segment *ready) {
  ++given_count_;
  ready->next_in_stock = handed_.load(std::memory_order_relaxed);
  while (!handed_.compare_exchange_weak(ready->next_in_stock, ready, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

}  // namespace nanolog
