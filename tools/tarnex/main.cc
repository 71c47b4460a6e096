#include <iostream>

#include "cli.h"

int main(int argc, char *argv[]) {
  CommandLine cli;
  switch (ParseCommandLine(argc, argv, &cli, std::cout, std::cerr)) {
    case CliOutcome::kExitSuccess:
      return 0;
    case CliOutcome::kExitFailure:
      return -1;
    case CliOutcome::kRun:
      break;
  }
  std::cerr << "tarnex: cluster discovery is not available in this build; nothing exported\n";
  return -1;
}
