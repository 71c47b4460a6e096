// The binary contract of the plug-in: what it exports, what it records as
// dependencies, and which string layout each side of it was built with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Output(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// The last field of each line of nm's output: the symbol names.
std::set<std::string> Names(const std::string &nm_output) {
  std::set<std::string> names;
  std::istringstream in(nm_output);
  for (std::string line; std::getline(in, line);) {
    names.insert(line.substr(line.find_last_of(' ') + 1));
  }
  return names;
}

const std::string kPlugin = std::string("'") + BREVIL_PLUGIN + "'";

TEST(BrevilLibraryTest, ExportsOnlyTheEntryPointsUnderPlainNames) {
  EXPECT_THAT(Names(Output("nm -D --defined-only " + kPlugin)), ElementsAre("create", "destroy"));
}

TEST(BrevilLibraryTest, TakesLibrdkafkaFromTheLoadingProcess) {
  std::string dynamic = Output("readelf -d " + kPlugin);
  EXPECT_THAT(dynamic, Not(HasSubstr("librdkafka")));
  for (const char *lib : {"[libssl.so.3]", "[libcrypto.so.3]", "[libm.so.6]", "[libstdc++.so.6]",
                          "[libgcc_s.so.1]", "[libc.so.6]"}) {
    EXPECT_THAT(dynamic, HasSubstr(lib));
  }
  std::set<std::string> undefined = Names(Output("nm -D --undefined-only " + kPlugin));
  EXPECT_THAT(undefined, Contains("rd_kafka_new"));
  EXPECT_THAT(undefined, Contains("rd_kafka_producev"));
}

TEST(BrevilLibraryTest, SinkUsesTheOldStringLayoutAndTheBridgeTheNewOne) {
  std::set<std::string> names = Names(Output("nm " + kPlugin));
  // KafkaEvent::init(const std::string&, ...) with the pre-2011 std::string (Ss).
  EXPECT_THAT(names, Contains("_ZN5orvel10KafkaEvent4initERKSsS2_S2_"));
  // execute(..., const std::list<event_msg>&) with the pre-2011 list.
  EXPECT_THAT(names,
              Contains("_ZN5orvel10KafkaEvent7executeERKSsS2_RKSt4listINS_9event_msgESaIS4_EE"));
  for (const std::string &name : names) {
    if (name.rfind("_ZN5orvel10KafkaEvent", 0) == 0 || name.rfind("_ZN5orvel9KafkaConf", 0) == 0) {
      EXPECT_THAT(name, Not(HasSubstr("__cxx11"))) << "a sink symbol in the new layout";
    }
  }
  // librdkafka++ and the bridge to it are built in the new layout.
  EXPECT_THAT(
      names,
      Contains(HasSubstr("_ZN7RdKafka8Producer6createEPKNS_4ConfERNSt7__cxx1112basic_string")));
}

}  // namespace
