// Abstract byte sink the Parquet writer writes through.
#pragma once

#include <cstdint>
#include <memory>

#include "arrow/result.h"
#include "arrow/status.h"

namespace arrow {
namespace io {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  virtual Status Close() = 0;
  virtual bool closed() const = 0;
  // Position of the next byte written, counted from where the stream began.
  virtual Result<int64_t> Tell() const = 0;
  virtual Status Write(const void* data, int64_t nbytes) = 0;
  virtual Status Flush() { return Status::OK(); }
};

}  // namespace io
}  // namespace arrow
