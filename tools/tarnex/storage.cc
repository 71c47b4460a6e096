#include "storage.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Runs `hadoop` with these arguments, found through PATH, without a shell,
// and waits for it. True unless it ran and exited with status 0; errno then
// holds the spawn error, if there was one.
bool RunHadoop(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  std::string program = "hadoop";
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (std::string &arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, "hadoop", nullptr, nullptr, argv.data(), environ);
  if (spawn_error != 0) {
    errno = spawn_error;
    return true;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return true;
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool RenameIntoPlace(const StorageTarget &target) {
  if (std::rename(target.write_file.c_str(), target.parquet_file.c_str()) != 0) {
    std::cerr << "rename src_file: " << target.write_file << " to dst_file: " << target.parquet_file
              << " failed: " << errno << std::endl;
    return true;
  }
  return false;
}

bool CopyIntoHdfs(const StorageTarget &target) {
  const std::string file_name = target.parquet_name.empty() ? target.db + "_$$_" + target.schema +
                                                                  "." + target.table + ".parquet"
                                                            : target.parquet_name;
  // The export wrote the hidden file into the current directory for this
  // storage type; its name comes from the unsplit option, as write_file's did.
  const std::string local_source =
      "./." + (target.parquet_name.empty() ? target.db_table + ".parquet" : target.parquet_name);

  if (RunHadoop({"fs", "-fs", target.hdfs_url, "-mkdir", "-p", target.hdfs_dir})) {
    std::cerr << "mkdir hdfs file dir: " << target.hdfs_dir << " failed: " << errno << std::endl;
    return true;
  }
  if (RunHadoop({"fs", "-fs", target.hdfs_url, "-put", local_source,
                 target.hdfs_dir + "/" + file_name})) {
    return true;
  }
  unlink(local_source.c_str());
  return false;
}

}  // namespace

bool StoreParquetFile(const StorageTarget &target) {
  if (target.storage_type == "local") return RenameIntoPlace(target);
  if (target.storage_type == "hdfs") return CopyIntoHdfs(target);
  return false;
}
