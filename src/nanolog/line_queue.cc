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
  DeleteChain(handed_.load());
  DeleteChain(taken_);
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
}

void LineQueue::next_segment() {
  Segment *fresh = take();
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
    stock_.fetch_sub(1, std::memory_order_relaxed);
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

void LineQueue::pop() { head_->slots[read_++].line()->~NanoLogLine(); }

void LineQueue::recycle(Segment *done) {
  if (done->size != kSlots || stock_.load(std::memory_order_relaxed) >= kMaxStock) {
    delete done;  // outgrown, or more in stock than a burst needs
    return;
  }
  done->next.store(nullptr, std::memory_order_relaxed);
  give(done);
}

void LineQueue::prepare() {
  if (head_->size != kSlots) return;
  for (uint32_t n = stock_.load(std::memory_order_relaxed); n < kReadyStock; ++n) {
    give(new Segment(kSlots));
  }
}

void LineQueue::give(Segment *ready) {
  stock_.fetch_add(1, std::memory_order_relaxed);
  ready->next_in_stock = handed_.load(std::memory_order_relaxed);
  while (!handed_.compare_exchange_weak(ready->next_in_stock, ready, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

}  // namespace nanolog
