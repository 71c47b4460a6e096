#ifndef TOOLS_TARNEX_EXPORT_DRIVER_H_
#define TOOLS_TARNEX_EXPORT_DRIVER_H_

// The export of one table into the hidden temporary file: opens the file and
// the Parquet writer, counts the rows, runs one worker per connection and
// drives the batch pool every 500 ms until every row is written or a batch
// has failed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery.h"
#include "parquet/schema.h"

// False once every counted row is in the closed file `write_file`; true on
// failure, after its message. After a failed batch the file is left without
// a footer.
bool ParallelWriteParquet(const std::vector<CPGConnPtr> &pg_conns, int64_t row_group_size,
                          int thread_num, int batch_num, const std::string &write_file,
                          const std::string &compression_type,
                          std::shared_ptr<parquet::schema::GroupNode> schema);

#endif  // TOOLS_TARNEX_EXPORT_DRIVER_H_
