// Arrow names the Parquet layer uses under its own namespace.
#pragma once

#include <cstdint>
#include <memory>

#include "arrow/io/interfaces.h"
#include "arrow/result.h"
#include "arrow/status.h"
#include "arrow/util/compression.h"
#include "arrow/util/key_value_metadata.h"

#ifndef NULLPTR
#define NULLPTR nullptr
#endif

namespace parquet {

using ArrowOutputStream = ::arrow::io::OutputStream;
using KeyValueMetadata = ::arrow::KeyValueMetadata;

}  // namespace parquet
