#include "line_queue.h"

#include <algorithm>
#include <new>
#include <utility>

namespace nanolog {

LineQueue::LineQueue() : tail_(new Segment(kFirstSlots)), head_(tail_) {}

LineQueue::~LineQueue() {
  while (front() != nullptr) pop();
  while (head_ != nullptr) {
    Segment *next = head_->next.load(std::memory_order_acquire);
    delete head_;
    head_ = next;
  }
  delete spare_.load();
}

void LineQueue::push(NanoLogLine &&line) {
  if (written_ == tail_->size) {
    uint32_t size = std::min(tail_->size * 2, kMaxSlots);
    Segment *fresh = spare_.exchange(nullptr, std::memory_order_acquire);
    if (fresh != nullptr && fresh->size != size) {
      delete fresh;  // left over from while the queue was growing
      fresh = nullptr;
    }
    if (fresh == nullptr) fresh = new Segment(size);
    // Linking the next segment is the producer's last touch of the full one:
    // from here on the consumer may recycle it.
    tail_->next.store(fresh, std::memory_order_release);
    tail_ = fresh;
    written_ = 0;
  }
  Slot &slot = tail_->slots[written_++];
  new (slot.storage) NanoLogLine(std::move(line));
  slot.filled.store(true, std::memory_order_release);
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
  slot.filled.store(false, std::memory_order_relaxed);  // published by recycle
}

void LineQueue::recycle(Segment *done) {
  done->next.store(nullptr, std::memory_order_relaxed);
  delete spare_.exchange(done, std::memory_order_acq_rel);
}

}  // namespace nanolog
