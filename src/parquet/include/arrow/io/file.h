// Output stream over a local file.
#pragma once

#include <memory>
#include <string>

#include "arrow/io/interfaces.h"

namespace arrow {
namespace io {

class FileOutputStream : public OutputStream {
 public:
  ~FileOutputStream() override;

  // Creates the file, or truncates it unless `append`; a failure (missing
  // directory, no permission) comes back as an IOError status.
  static Result<std::shared_ptr<FileOutputStream>> Open(const std::string& path,
                                                        bool append = false);
  // Takes ownership of an already open descriptor.
  static Result<std::shared_ptr<FileOutputStream>> Open(int fd);

  Status Close() override;
  bool closed() const override;
  Result<int64_t> Tell() const override;
  Status Write(const void* data, int64_t nbytes) override;
  int file_descriptor() const;

 private:
  FileOutputStream(int fd, std::string path, int64_t position);

  int fd_;
  std::string path_;
  int64_t position_;
};

}  // namespace io
}  // namespace arrow
