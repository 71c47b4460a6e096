#include "line_pass.h"

#include <algorithm>
#include <functional>

namespace nanolog {

namespace {

const std::greater<std::pair<uint64_t, size_t>> kLater;

}  // namespace

void LinePass::start(const std::vector<LineQueue *> &queues, uint64_t cutoff) {
  queues_ = &queues;
  cutoff_ = cutoff;
  handed_out_ = false;
  waiting_.clear();
  for (size_t i = 0; i < queues.size(); ++i) {
    queues[i]->prepare();
    if (NanoLogLine *line = queues[i]->front()) waiting_.emplace_back(place(*line), i);
  }
  std::make_heap(waiting_.begin(), waiting_.end(), kLater);
}

// A line stamped at or after the cutoff waits for the next pass, unless it is
// stamped later than the clock reads: then it was made before the clock was
// set back, and it goes now, after the lines stamped before the cutoff, rather
// than hold up its queue for as long as the clock went back.
uint64_t LinePass::place(const NanoLogLine &line) const {
  uint64_t stamp = line.micros_since_epoch();
  return stamp >= cutoff_ && stamp > clock_() ? cutoff_ - 1 : stamp;
}

const NanoLogLine *LinePass::next() {
  if (handed_out_) {
    handed_out_ = false;
    LineQueue *queue = (*queues_)[waiting_.back().second];
    queue->pop();
    if (NanoLogLine *line = queue->front()) {
      waiting_.back().first = place(*line);
      std::push_heap(waiting_.begin(), waiting_.end(), kLater);
    } else {
      waiting_.pop_back();
    }
  }
  if (waiting_.empty() || waiting_.front().first >= cutoff_) return nullptr;
  std::pop_heap(waiting_.begin(), waiting_.end(), kLater);
  handed_out_ = true;
  return (*queues_)[waiting_.back().second]->front();
}

}  // namespace nanolog
