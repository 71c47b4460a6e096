// A pass over the queues takes the lines stamped before its cutoff, oldest
// first and each queue in its order. A line stamped later than the clock
// reads, because the clock was set back after it was made, goes at once with
// the lines behind it, even while other queues hold older lines.
#include "line_pass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "line_queue.h"
#include "wall_clock.h"

namespace nanolog {
namespace {

uint64_t g_clock = 0;
uint64_t FakeClock() { return g_clock; }

std::string Values(const NanoLogLine &line) {
  std::string text;
  line.format(text);
  return text.substr(text.rfind("] ") + 2, text.size() - text.rfind("] ") - 3);
}

TEST(LinePassTest, TakesLinesInTimeOrderUpToTheCutoff) {
  const struct {
    const char *name;
    std::vector<std::string> made;                 // in this order, 2 us or more apart
    std::vector<std::vector<std::string>> queues;  // front first
    std::string at;                                // cutoff and clock count from its time
    int cutoff_after;                              // -1: the log is stopping
    int clock_after;
    std::vector<std::string> taken;
  } cases[] = {
      {"lines stamped before the cutoff, oldest first",
       {"b0", "a0", "b1", "a1", "a2"},
       {{"a0", "a1", "a2"}, {"b0", "b1"}},
       "a2",
       0,
       10,
       {"b0", "a0", "b1", "a1"}},
      {"every line once the log is stopping",
       {"b0", "a0", "b1", "a1", "a2"},
       {{"a0", "a1", "a2"}, {"b0", "b1"}},
       "a2",
       -1,
       10,
       {"b0", "a0", "b1", "a1", "a2"}},
      // a0 was made before the clock was set back, a1 after; c0 during the
      // look at the queues.
      {"a clock set back holds up no queue",
       {"a1", "b0", "b1", "c0", "a0"},
       {{"a0", "a1"}, {"b0", "b1"}, {"c0"}},
       "c0",
       0,
       1,
       {"b0", "b1", "a0", "a1"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::unique_ptr<NanoLogLine>> lines;
    for (const std::string &name : c.made) {
      for (uint64_t last = NowMicros(); NowMicros() < last + 2;) {
      }
      lines[name].reset(new NanoLogLine(LogLevel::INFO, "file", "function", 1));
      *lines[name] << name;
    }
    std::vector<std::unique_ptr<LineQueue>> owned;
    std::vector<LineQueue *> queues;
    for (const auto &names : c.queues) {
      owned.emplace_back(new LineQueue);
      queues.push_back(owned.back().get());
      for (const std::string &name : names) owned.back()->push(std::move(*lines[name]));
    }
    uint64_t at = lines[c.at]->micros_since_epoch();
    g_clock = at + static_cast<uint64_t>(c.clock_after);
    LinePass pass(FakeClock);
    pass.start(queues,
               c.cutoff_after < 0 ? UINT64_MAX : at + static_cast<uint64_t>(c.cutoff_after));
    std::vector<std::string> taken;
    while (const NanoLogLine *line = pass.next()) taken.push_back(Values(*line));
    EXPECT_EQ(taken, c.taken);
  }
}

}  // namespace
}  // namespace nanolog
