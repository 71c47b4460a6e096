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
    if (NanoLogLine *line = queues[i]->front())
      waiting_.emplace_back(line->micros_since_epoch(), i);
  }
  if (waiting_.empty()) return;
  std::make_heap(waiting_.begin(), waiting_.end(), kLater);
  // A clock set back must not hold up lines stamped before it was; those are
  // the lines stamped later than the clock reads now. A line merely made
  // during the look at the queues waits for the next pass.
  if (waiting_.front().first > clock_()) cutoff_ = std::max(cutoff_, waiting_.front().first + 1);
}

const NanoLogLine *LinePass::next() {
  if (handed_out_) {
    handed_out_ = false;
    LineQueue *queue = (*queues_)[waiting_.back().second];
    queue->pop();
    if (NanoLogLine *line = queue->front()) {
      waiting_.back().first = line->micros_since_epoch();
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
