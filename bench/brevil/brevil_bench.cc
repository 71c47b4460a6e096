// Events per second through the plug-in, with delivery confirmed per batch,
// next to a plain librdkafka producer doing the same on the same mock cluster.
// The plug-in runs inside the test host (the server's stand-in); both sides
// publish batches of 10,000 events of 200 bytes and wait for every delivery
// report before the next batch. Goal: plug-in / plain >= 0.9.
//
// The two sides take turns in several rounds (which side goes first swaps
// each round), so that drift of a shared machine hits both. Each round gives
// the ratio of the two sides' median batch times; the spread of these ratios
// over the rounds tells how far one figure can be trusted. A batch that takes
// more than twice its side's median in its round is counted as slow: a
// stall that hits one side only shows there.
//
// Usage: brevil_bench [BATCHES [ROUNDS]]   (default 20 batches per side and
// round, 5 rounds)

#include <librdkafka/rdkafka.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

// Seconds per batch of a plain producer with librdkafka's defaults, the first
// batch (connection set-up) left out.
std::vector<double> PlainProducerBatches(const std::string &bootstraps, size_t batches) {
  char errstr[512];
  size_t failures = 0;
  rd_kafka_conf_t *conf = rd_kafka_conf_new();
  rd_kafka_conf_set(conf, "bootstrap.servers", bootstraps.c_str(), errstr, sizeof errstr);
  rd_kafka_conf_set_dr_msg_cb(conf, CountFailures);
  rd_kafka_conf_set_opaque(conf, &failures);
  rd_kafka_t *rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, errstr, sizeof errstr);
  if (rk == nullptr) throw std::runtime_error(errstr);

  std::vector<std::string> events;
  for (size_t i = 0; i < kBatchEvents; ++i)
    events.push_back(brevil_test::MakeEvent(i, kEventBytes));
  std::vector<double> seconds;
  for (size_t b = 0; b <= batches; ++b) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string &event : events) {
      while (rd_kafka_producev(rk, RD_KAFKA_V_TOPIC("bench_plain"),
                               RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY),
                               RD_KAFKA_V_VALUE(const_cast<char *>(event.data()), event.size()),
                               RD_KAFKA_V_END) == RD_KAFKA_RESP_ERR__QUEUE_FULL) {
        rd_kafka_poll(rk, 1000);
      }
    }
    while (rd_kafka_outq_len(rk) > 0) rd_kafka_flush(rk, 10000);
    if (b > 0) {
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  rd_kafka_destroy(rk);
  if (failures != 0) throw std::runtime_error("plain producer: failed deliveries");
  return seconds;
}

// Seconds per batch through the plug-in, as the test host timed its execute
// calls, the first batch (connection set-up) left out.
std::vector<double> PluginBatches(const std::string &bootstraps, const std::string &dir,
                                  size_t batches) {
  std::string script = "create\tA\ninit\tA\tbench\tbench\t{\"brokers\":\"" + bootstraps +
                       "\",\"log_path\":\"" + dir + "\"}\n";
  for (size_t b = 0; b <= batches; ++b) {
    script += "execute\tA\t0\t" + std::to_string(kBatchEvents) + "\t" +
              std::to_string(kEventBytes) + "\n";
  }
  script += "close\tA\ndestroy\tA\n";
  auto answers = brevil_test::RunHost(BREVIL_TEST_HOST, BREVIL_PLUGIN, dir, script);
  std::vector<double> seconds;
  for (size_t i = 2; i < answers.size(); ++i) {
    if (answers[i].command != "execute") continue;
    if (answers[i].result != "0")
      throw std::runtime_error("plug-in batch failed: " + answers[i].error);
    if (i > 2) seconds.push_back(answers[i].micros / 1e6);
  }
  return seconds;
}

// The mock cluster in a process of its own, so that the plain producer (in
// this process) and the plug-in (in the test host) are equally far from it.
class MockClusterProcess {
 public:
  MockClusterProcess() {
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(to_parent[0]);
      ::close(to_child[1]);
      Serve(to_parent[1], to_child[0]);
    }
    ::close(to_parent[1]);
    ::close(to_child[0]);
    stop_fd_ = to_child[1];
    char buf[256];
    ssize_t n = read(to_parent[0], buf, sizeof buf);
    ::close(to_parent[0]);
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

// Batches that took more than twice the median of their own run.
size_t SlowBatches(const std::vector<double> &seconds) {
  double limit = 2 * Quantile(seconds, 0.5);
  return static_cast<size_t>(
      std::count_if(seconds.begin(), seconds.end(), [limit](double s) { return s > limit; }));
}

}  // namespace

int main(int argc, char **argv) {
  size_t batches = argc > 1 ? std::stoul(argv[1]) : 20;
  size_t rounds = argc > 2 ? std::stoul(argv[2]) : 5;
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevil-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;

  MockClusterProcess cluster;
  std::printf(
      "batches of %zu events x %zu bytes, delivery confirmed per batch, %zu batches per "
      "side and round\n",
      kBatchEvents, kEventBytes, batches);
  std::printf("round  plain events/s (slow)  plug-in events/s (slow)  ratio plug-in / plain\n");
  std::vector<double> ratios;
  for (size_t round = 0; round < rounds; ++round) {
    std::vector<double> plain, plugin;
    if (round % 2 == 0) plain = PlainProducerBatches(cluster.bootstraps(), batches);
    plugin = PluginBatches(cluster.bootstraps(), dir, batches);
    if (round % 2 != 0) plain = PlainProducerBatches(cluster.bootstraps(), batches);
    double plain_rate = kBatchEvents / Quantile(plain, 0.5);
    double plugin_rate = kBatchEvents / Quantile(plugin, 0.5);
    ratios.push_back(plugin_rate / plain_rate);
    std::printf("%5zu  %14.0f (%2zu/%zu)  %16.0f (%2zu/%zu)  %21.3f\n", round + 1, plain_rate,
                SlowBatches(plain), plain.size(), plugin_rate, SlowBatches(plugin), plugin.size(),
                ratios.back());
  }
  std::filesystem::remove_all(dir);
  std::printf("ratio over %zu rounds: median %.3f, min %.3f, max %.3f (goal >= 0.9)\n", rounds,
              Quantile(ratios, 0.5), Quantile(ratios, 0), Quantile(ratios, 1));
  return 0;
}
