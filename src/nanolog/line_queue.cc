#include "line_queue.h"

#include <new>
#include <thread>
#include <utility>

namespace nanolog {

LineQueue::LineQueue() : tail_(new Segment), head_(tail_) {}

LineQueue::~LineQueue() {
  // Only called once no producer can reach the queue any more.
  while (try_pop() != nullptr) {
  }
  while (head_ != nullptr) {
    Segment *next = head_->next.load(std::memory_order_acquire);
    delete head_;
    head_ = next;
  }
}

void LineQueue::lock() {
  while (lock_.test_and_set(std::memory_order_acquire)) {
    std::this_thread::yield();
  }
}

void LineQueue::unlock() { lock_.clear(std::memory_order_release); }

LineQueue::Slot *LineQueue::claim_slot() {
  lock();
  Segment *segment = tail_;
  if (segment->claimed == kSlots) {
    Segment *fresh;
    try {
      fresh = new Segment;
    } catch (...) {
      unlock();
      throw;
    }
    tail_ = fresh;
    // Publishing `next` is the last touch of the full segment: from here on
    // the consumer may free it.
    segment->next.store(fresh, std::memory_order_release);
    segment = fresh;
  }
  Slot *slot = &segment->slots[segment->claimed++];
  unlock();
  return slot;
}

void LineQueue::push(NanoLogLine &&line) {
  Slot *slot = claim_slot();
  new (slot->storage) NanoLogLine(std::move(line));
  slot->filled.store(true, std::memory_order_release);
}

NanoLogLine *LineQueue::try_pop() {
  if (popped_ != nullptr) {
    popped_->~NanoLogLine();
    popped_ = nullptr;
  }
  if (read_ == kSlots) {
    Segment *next = head_->next.load(std::memory_order_acquire);
    if (next == nullptr) return nullptr;
    delete head_;
    head_ = next;
    read_ = 0;
  }
  Slot &slot = head_->slots[read_];
  if (!slot.filled.load(std::memory_order_acquire)) return nullptr;
  ++read_;
  popped_ = slot.line();
  return popped_;
}

}  // namespace nanolog
