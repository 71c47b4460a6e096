/*
 * Implements Arrow's Status, a codec name lookup and key-value metadata construction. An OK status
 * keeps a null state pointer, so message and ToString check ok() before they read state_. Any
 * other status owns one immutable State holding its code and message, which copies of the status
 * share through the shared_ptr.
 */
#include "arrow/status.h"

#include "arrow/util/compression.h"
#include "arrow/util/key_value_metadata.h"

namespace arrow {

// Any OK code gives a null state and drops msg, whatever msg holds.
Status::Status(StatusCode code, std::string msg)
    : state_(code == StatusCode::OK ? nullptr
                                    : std::make_shared<const State>(State{code, std::move(msg)})) {}

const std::string& Status::message() const {
  // A static, so an OK status returns a reference that stays valid after the call.
  static const std::string kEmpty;
  return ok() ? kEmpty : state_->msg;
}

std::string Status::CodeAsString() const {
  // UnknownError, and any value that no case lists, reach the text after the switch.
  switch (code()) {
    case StatusCode::OK:
      return "OK";
    case StatusCode::OutOfMemory:
      return "Out of memory";
    case StatusCode::KeyError:
      return "Key error";
    case StatusCode::TypeError:
      return "Type error";
    case StatusCode::Invalid:
      return "Invalid";
    case StatusCode::IOError:
      return "IOError";
    case StatusCode::CapacityError:
      return "Capacity error";
    case StatusCode::IndexError:
      return "Index error";
    case StatusCode::Cancelled:
      return "Cancelled";
    case StatusCode::NotImplemented:
      return "NotImplemented";
    case StatusCode::SerializationError:
      return "Serialization error";
    case StatusCode::UnknownError:
      break;
  }
  return "Unknown error";
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  return CodeAsString() + ": " + state_->msg;
}

namespace util {

// The enum's integer value is the index, so the names must follow its declaration order; values
// outside 0..9 give "unknown".
const std::string& Codec::GetCodecAsString(Compression::type t) {
  static const std::string kNames[] = {"uncompressed", "snappy", "gzip", "brotli", "zstd",
                                       "lz4_raw",      "lz4",    "lzo",  "bz2",    "lz4_hadoop"};
  static const std::string kUnknown = "unknown";
  return t >= 0 && t < 10 ? kNames[t] : kUnknown;
}

}  // namespace util

KeyValueMetadata::KeyValueMetadata(std::vector<std::string> keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)) {}

// Entries arrive in the unordered map's unspecified iteration order, so key order may differ from
// the order the map was filled in.
KeyValueMetadata::KeyValueMetadata(const std::unordered_map<std::string, std::string>& map) {
  for (const auto& [key, value] : map) Append(key, value);
}

// Both vectors grow together so that one index pairs a key with its value; a duplicate key is
// appended as well, not merged.
void KeyValueMetadata::Append(std::string key, std::string value) {
  keys_.push_back(std::move(key));
  values_.push_back(std::move(value));
}

}  // namespace arrow
