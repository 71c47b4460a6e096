// The plug-in compiles the configuration and the log in the pre-2011 string
// layout; this program is built the same way (without GoogleTest, which uses
// the new layout) and checks that both still work there.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "NanoLog.hpp"
#include "kafka_conf.h"
#include "support/temp_dir.h"

#if _GLIBCXX_USE_CXX11_ABI
#error "this check must be built in the pre-2011 string layout"
#endif

namespace {

int failures = 0;

void Check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path.c_str());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  orvel::KafkaConf conf;
  Check(!conf.parse("{\"brokers\":\"h:1\",\"assign_topics\":[{\"channel_name\":\"c\","
                    "\"kafka_topic\":\"t\"}]}"),
        "parse");
  std::string topic;
  Check(!conf.get_assign_topic("a-c", topic) && topic == "t", "topic lookup");
  Check(conf.get_brokers() == "h:1", "brokers");

  const orvel_test::TempDir dir;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/old", 1);
  LOG_INFO << "brevil plugin init ok " << std::string("...") << ' ' << 42;
  nanolog::initialize(nanolog::GuaranteedLogger(), dir.path(), "/next", 1);
  std::string text = ReadFile(dir.File("old.1.txt"));
  Check(text.find("][INFO][") != std::string::npos, "level field");
  Check(text.find("] brevil plugin init ok ... 42\n") != std::string::npos, "values");
  return failures == 0 ? 0 : 1;
}
