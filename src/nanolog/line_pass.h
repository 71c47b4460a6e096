#ifndef ORVEL_NANOLOG_LINE_PASS_H_
#define ORVEL_NANOLOG_LINE_PASS_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "line_queue.h"
#include "wall_clock.h"

namespace nanolog {

// One pass of the writer over the queues: hands out the lines waiting in
// them, oldest first, so that the file keeps the order in which the lines
// were made. The queues are looked at once per pass, and a pass takes only
// lines stamped before its cutoff: a line made later may be younger than one
// pushed meanwhile to a queue that looked empty, and waits for the next pass,
// which sees both; but a line stamped later than the clock reads, made before
// the clock was set back, goes at once. Lines of equal time go in the order in
// which their queues were added: a thread that logs after its end uses a new
// queue for each line.
class LinePass {
 public:
  using Clock = uint64_t (*)();
  explicit LinePass(Clock clock = NowMicros) : clock_(clock) {}

  // Starts a pass over `queues`, which must stay as they are until it is over.
  void start(const std::vector<LineQueue *> &queues, uint64_t cutoff);
  // Drops the line handed out before, if any, and hands out the next one;
  // null once the pass is over.
  const NanoLogLine *next();

 private:
  uint64_t place(const NanoLogLine &line) const;

  const Clock clock_;
  const std::vector<LineQueue *> *queues_ = nullptr;
  uint64_t cutoff_ = 0;
  // The queues with a waiting line, as a heap ordered by the place of that
  // line, mostly its time, and then by the queue's place in the list.
  std::vector<std::pair<uint64_t, size_t>> waiting_;
  bool handed_out_ = false;  // the line of waiting_.back() is out
};

}  // namespace nanolog

#endif  // ORVEL_NANOLOG_LINE_PASS_H_
