// Events per second through the plug-in, with delivery confirmed per batch,
// next to a plain librdkafka producer doing the same on the same mock cluster.
// The plug-in runs inside the test host (the server's stand-in); both sides
// publish batches of 10,000 events of 200 bytes and wait for every delivery
// report before the next batch. Goal: plug-in / plain >= 0.9.
//
// The two sides take turns batch by batch (which side goes first swaps with
// each pair), so that a shared machine's drift hits both alike, and each pair
// gives one ratio. Each round starts a new host and a new plain producer, each
// in a process of its own; it prints both sides' batch rates and the pairs'
// ratio at the quartiles, and counts the batches that took more than twice
// their side's median. The spread of the rounds' median ratios closes the
// output.
//
// Usage: brevil_bench [PAIRS [ROUNDS]]   (default 30 pairs per round, 5 rounds)

#include <librdkafka/rdkafka.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/brevil/host_runner.h"
#include "plugin/brevil/mock_kafka.h"
#include "plugin/brevil/test_events.h"

namespace {

constexpr size_t kBatchEvents = 10000;
constexpr size_t kEventBytes = 200;

// The value below which `share` of the values lie.
double Quantile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * (values.size() - 1))];
}

void CountFailures(rd_kafka_t *, const rd_kafka_message_t *msg, void *opaque) {
  if (msg->err != RD_KAFKA_RESP_ERR_NO_ERROR) ++*static_cast<size_t *>(opaque);
}

// A plain producer with librdkafka's defaults.
class PlainProducer {
 public:
  explicit PlainProducer(const std::string &bootstraps) {
    char errstr[512];
    rd_kafka_conf_t *conf = rd_kafka_conf_new();
    rd_kafka_conf_set(conf, "bootstrap.servers", bootstraps.c_str(), errstr, sizeof errstr);
    rd_kafka_conf_set_dr_msg_cb(conf, CountFailures);
    rd_kafka_conf_set_opaque(conf, &failures_);
    rk_ = rd_kafka_new(RD_KAFKA_PRODUCER, conf, errstr, sizeof errstr);
    if (rk_ == nullptr) throw std::runtime_error(errstr);
    for (size_t i = 0; i < kBatchEvents; ++i) {
      events_.push_back(brevil_test::MakeEvent(i, kEventBytes));
    }
  }
  ~PlainProducer() { rd_kafka_destroy(rk_); }
  PlainProducer(const PlainProducer &) = delete;
  PlainProducer &operator=(const PlainProducer &) = delete;

  // Seconds for one batch until every delivery is reported.
  double Batch() {
    auto start = std::chrono::steady_clock::now();
    for (const std::string &event : events_) {
      while (rd_kafka_producev(rk_, RD_KAFKA_V_TOPIC("bench_plain"),
                               RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY),
                               RD_KAFKA_V_VALUE(const_cast<char *>(event.data()), event.size()),
                               RD_KAFKA_V_END) == RD_KAFKA_RESP_ERR__QUEUE_FULL) {
        rd_kafka_poll(rk_, 1000);
      }
    }
    while (rd_kafka_outq_len(rk_) > 0) rd_kafka_flush(rk_, 10000);
    if (failures_ != 0) throw std::runtime_error("plain producer: failed deliveries");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  rd_kafka_t *rk_ = nullptr;
  size_t failures_ = 0;
  std::vector<std::string> events_;
};

// A child process that runs `serve(in, out)` and never returns from it: `in`
// reads what the parent writes to `to_child`, `out` writes what the parent
// reads from `from_child`.
struct Child {
  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;
};

Child ForkWithPipes(const std::function<void(int in, int out)> &serve) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
  Child child;
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork");
  if (child.pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(down[0], up[1]);
    _exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  child.to_child = down[1];
  child.from_child = up[0];
  return child;
}

// The plain producer in a process of its own, started afresh each round as
// the test host is: a second producer in a process that had run one before
// was measured at a third to a half of the first one's pace (the state of the
// heap that librdkafka allocates its buffers from), which no plug-in run saw.
class PlainProducerProcess {
 public:
  explicit PlainProducerProcess(const std::string &bootstraps) {
    const Child child = ForkWithPipes(
        [&bootstraps](int command_fd, int result_fd) { Serve(bootstraps, command_fd, result_fd); });
    pid_ = child.pid;
    command_fd_ = child.to_child;
    result_fd_ = child.from_child;
  }
  ~PlainProducerProcess() {
    ::close(command_fd_);
    ::close(result_fd_);
    waitpid(pid_, nullptr, 0);
  }
  PlainProducerProcess(const PlainProducerProcess &) = delete;
  PlainProducerProcess &operator=(const PlainProducerProcess &) = delete;

  double Batch() {
    double seconds;
    if (write(command_fd_, "b", 1) != 1 ||
        read(result_fd_, &seconds, sizeof seconds) != sizeof seconds) {
      throw std::runtime_error("plain producer failed");
    }
    return seconds;
  }

 private:
  // Child: one batch per command byte, until the parent closes the pipe.
  [[noreturn]] static void Serve(const std::string &bootstraps, int command_fd, int result_fd) {
    try {
      PlainProducer producer(bootstraps);
      char command;
      while (read(command_fd, &command, 1) == 1) {
        double seconds = producer.Batch();
        if (write(result_fd, &seconds, sizeof seconds) != sizeof seconds) _exit(1);
      }
    } catch (const std::exception &) {
      _exit(1);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int command_fd_ = -1;
  int result_fd_ = -1;
};

// The test host with one sink, driven a script line at a time.
class PluginHost {
 public:
  PluginHost(const std::string &bootstraps, const std::string &dir) {
    int to_host[2], from_host[2];
    if (pipe(to_host) != 0 || pipe(from_host) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_host[1], 1);
    for (int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const char *argv[] = {BREVIL_TEST_HOST, BREVIL_PLUGIN, nullptr};
    int rc =
        posix_spawn(&pid_, BREVIL_TEST_HOST, &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_host[0]);
    ::close(from_host[1]);
    to_host_ = fdopen(to_host[1], "w");
    from_host_ = fdopen(from_host[0], "r");
    if (rc != 0) throw std::runtime_error("cannot start the test host");
    Ask("create\tA");
    brevil_test::HostAnswer init = Ask("init\tA\tbench\tbench\t{\"brokers\":\"" + bootstraps +
                                       "\",\"log_path\":\"" + dir + "\"}");
    if (init.result != "0") throw std::runtime_error("plug-in init failed: " + init.error);
  }
  ~PluginHost() {
    Ask("close\tA");
    Ask("destroy\tA");
    std::fclose(to_host_);
    std::fclose(from_host_);
    waitpid(pid_, nullptr, 0);
  }
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;

  // Seconds of one execute call, as the host timed it.
  double Batch() {
    brevil_test::HostAnswer answer =
        Ask("execute\tA\t0\t" + std::to_string(kBatchEvents) + "\t" + std::to_string(kEventBytes));
    if (answer.result != "0") throw std::runtime_error("plug-in batch failed: " + answer.error);
    return static_cast<double>(answer.micros) / 1e6;
  }

 private:
  brevil_test::HostAnswer Ask(const std::string &line) {
    std::fprintf(to_host_, "%s\n", line.c_str());
    std::fflush(to_host_);
    char buf[8192];
    if (std::fgets(buf, sizeof buf, from_host_) == nullptr) {
      throw std::runtime_error("the test host ended");
    }
    std::string answer(buf);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return brevil_test::ParseAnswer(answer);
  }

  pid_t pid_ = -1;
  FILE *to_host_ = nullptr;
  FILE *from_host_ = nullptr;
};

// The mock cluster in a process of its own, so that the plain producer (in
// this process) and the plug-in (in the test host) are equally far from it.
class MockClusterProcess {
 public:
  MockClusterProcess() {
    const Child child =
        ForkWithPipes([](int stop_fd, int report_fd) { Serve(report_fd, stop_fd); });
    pid_ = child.pid;
    stop_fd_ = child.to_child;
    char buf[256];
    ssize_t n = read(child.from_child, buf, sizeof buf);
    ::close(child.from_child);
    if (n <= 0) throw std::runtime_error("mock cluster did not start");
    bootstraps_.assign(buf, n);
  }
  ~MockClusterProcess() {
    ::close(stop_fd_);
    waitpid(pid_, nullptr, 0);
  }
  const std::string &bootstraps() const { return bootstraps_; }

 private:
  // Child: runs the cluster until the parent closes its end of the pipe.
  [[noreturn]] static void Serve(int report_fd, int stop_fd) {
    {
      brevil_test::MockKafka kafka;
      kafka.CreateTopic("bench_plain");
      kafka.CreateTopic("cdc_kafka_bench");
      std::string bootstraps = kafka.Bootstraps();
      if (write(report_fd, bootstraps.data(), bootstraps.size()) < 0) _exit(1);
      ::close(report_fd);
      char byte;
      while (read(stop_fd, &byte, 1) > 0) {
      }
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::string bootstraps_;
};

// Batches that took more than twice the median of their side in the round.
size_t SlowBatches(const std::vector<double> &seconds) {
  double limit = 2 * Quantile(seconds, 0.5);
  return static_cast<size_t>(
      std::count_if(seconds.begin(), seconds.end(), [limit](double s) { return s > limit; }));
}

}  // namespace

int main(int argc, char **argv) {
  size_t pairs = argc > 1 ? std::stoul(argv[1]) : 30;
  size_t rounds = argc > 2 ? std::stoul(argv[2]) : 5;
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevil-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;

  MockClusterProcess cluster;
  std::printf(
      "batches of %zu events x %zu bytes, delivery confirmed per batch, %zu pairs of "
      "batches per round; events/s and ratio at the quartiles\n",
      kBatchEvents, kEventBytes, pairs);
  std::vector<double> round_ratios;
  for (size_t round = 0; round < rounds; ++round) {
    PlainProducerProcess plain_producer(cluster.bootstraps());
    PluginHost plugin_host(cluster.bootstraps(), dir);
    // The first batch of each side sets up its connection and is not counted.
    plain_producer.Batch();
    plugin_host.Batch();
    std::vector<double> plain, plugin, ratios;
    for (size_t pair = 0; pair < pairs; ++pair) {
      if (pair % 2 == 0) plain.push_back(plain_producer.Batch());
      plugin.push_back(plugin_host.Batch());
      if (pair % 2 != 0) plain.push_back(plain_producer.Batch());
      ratios.push_back(plain.back() / plugin.back());
    }
    auto rates = [](const std::vector<double> &seconds) {
      char text[64];
      std::snprintf(text, sizeof text, "%7.0fk %7.0fk %7.0fk (%zu slow)",
                    kBatchEvents / Quantile(seconds, 0.75) / 1e3,
                    kBatchEvents / Quantile(seconds, 0.5) / 1e3,
                    kBatchEvents / Quantile(seconds, 0.25) / 1e3, SlowBatches(seconds));
      return std::string(text);
    };
    std::printf("round %zu\n  plain librdkafka producer: %s\n  brevil plug-in:            %s\n",
                round + 1, rates(plain).c_str(), rates(plugin).c_str());
    std::printf("  ratio plug-in / plain:     %8.3f %8.3f %8.3f\n", Quantile(ratios, 0.25),
                Quantile(ratios, 0.5), Quantile(ratios, 0.75));
    round_ratios.push_back(Quantile(ratios, 0.5));
  }
  std::filesystem::remove_all(dir);
  std::printf("median ratio over %zu rounds: median %.3f, min %.3f, max %.3f (goal >= 0.9)\n",
              rounds, Quantile(round_ratios, 0.5), Quantile(round_ratios, 0),
              Quantile(round_ratios, 1));
  return 0;
}
