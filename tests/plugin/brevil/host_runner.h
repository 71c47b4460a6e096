#ifndef ORVEL_TESTS_PLUGIN_BREVIL_HOST_RUNNER_H_
#define ORVEL_TESTS_PLUGIN_BREVIL_HOST_RUNNER_H_

// Runs the test host on a script (see brevil_test_host.cc) and reads back one
// answer per script line.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevil_test {

struct HostAnswer {
  std::string command;
  std::string result;  // "0", "1" or "-"
  long micros = 0;
  std::string error;  // the sink's error text, unescaped
};

inline std::string Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// One answer line of the host.
inline HostAnswer ParseAnswer(const std::string &line) {
  std::istringstream fields(line);
  HostAnswer answer;
  std::string micros;
  std::getline(fields, answer.command, '\t');
  std::getline(fields, answer.result, '\t');
  std::getline(fields, micros, '\t');
  std::getline(fields, answer.error);
  answer.micros = std::stol(micros);
  answer.error = Unescape(answer.error);
  return answer;
}

// Runs `host plugin` in `work_dir` with the script on its standard input.
// Throws when the host cannot run or does not end with status 0.
inline std::vector<HostAnswer> RunHost(const std::string &host, const std::string &plugin,
                                       const std::string &work_dir, const std::string &script) {
  const std::string script_path = work_dir + "/host-script.txt";
  const std::string answer_path = work_dir + "/host-answers.txt";
  std::ofstream(script_path) << script;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, answer_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  const char *argv[] = {host.c_str(), plugin.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, host.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the test host");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("test host failed with status " + std::to_string(status));
  }

  std::vector<HostAnswer> answers;
  std::ifstream in(answer_path);
  std::string line;
  while (std::getline(in, line)) answers.push_back(ParseAnswer(line));
  return answers;
}

}  // namespace brevil_test

#endif  // ORVEL_TESTS_PLUGIN_BREVIL_HOST_RUNNER_H_
