#ifndef ORVEL_TESTS_SUPPORT_TEST_ENV_H_
#define ORVEL_TESTS_SUPPORT_TEST_ENV_H_

// Reads the KEY=VALUE file that the server fixture writes (path in
// ORVEL_TEST_ENV): addresses, ports and accounts of the throw-away servers.

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace orvel_test {

inline const std::map<std::string, std::string> &TestEnvValues() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> out;
    const char *path = std::getenv("ORVEL_TEST_ENV");
    if (path == nullptr) return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }();
  return values;
}

// The value of KEY; throws when the fixture did not provide it, so a test that
// needs a server fails loudly instead of passing against nothing.
inline std::string TestEnv(const std::string &key) {
  const auto &values = TestEnvValues();
  auto it = values.find(key);
  if (it == values.end()) throw std::runtime_error("test environment lacks " + key);
  return it->second;
}

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_TEST_ENV_H_
