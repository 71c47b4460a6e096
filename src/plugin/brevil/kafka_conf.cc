#include "kafka_conf.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstring>

namespace orvel {

namespace {

using rapidjson::Value;

// What a member lookup found.
enum class Found { kAbsent, kString, kWrongType };

// A string member, taken up to its first zero character.
Found StringMember(const Value &object, const char *key, std::string &out) {
  Value::ConstMemberIterator it = object.FindMember(key);
  if (it == object.MemberEnd()) return Found::kAbsent;
  if (!it->value.IsString()) return Found::kWrongType;
  out = it->value.GetString();
  return Found::kString;
}

// Leading white space, an optional sign and the decimal digits after it.
struct Decimal {
  bool negative = false;
  bool has_digits = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

Decimal ScanDecimal(const char *text) {
  Decimal d;
  while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr) ++text;
  if (*text == '+' || *text == '-') d.negative = *text++ == '-';
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint64_t digit = static_cast<uint64_t>(*text - '0');
    d.has_digits = true;
    if (d.magnitude > (UINT64_MAX - digit) / 10) {
      d.overflow = true;
    } else if (!d.overflow) {
      d.magnitude = d.magnitude * 10 + digit;
    }
  }
  return d;
}

bool ToInt32(const std::string &text, int32_t &out) {
  Decimal d = ScanDecimal(text.c_str());
  uint64_t limit = d.negative ? 2147483648u : 2147483647u;
  if (!d.has_digits || d.overflow || d.magnitude > limit) return false;
  out = static_cast<int32_t>(d.negative ? -static_cast<int64_t>(d.magnitude)
                                        : static_cast<int64_t>(d.magnitude));
  return true;
}

// Text without digits reads as 0; a minus sign wraps around as unsigned
// arithmetic does.
bool ToUint64(const std::string &text, uint64_t &out) {
  Decimal d = ScanDecimal(text.c_str());
  if (d.overflow) return false;
  out = d.negative ? 0 - d.magnitude : d.magnitude;
  return true;
}

// Converts the decimal text of `key`, when present, with `convert`; false with
// the error text set when the member is no string or its text is refused.
template <typename Convert>
bool ReadNumber(ErrorBase &err, const Value &object, const char *key, Convert convert) {
  std::string text;
  Found found = StringMember(object, key, text);
  if (found == Found::kAbsent) return true;
  if (found == Found::kString && convert(text)) return true;
  err.setErr("param member %s is not a string holding a decimal number within range", key);
  return false;
}

// Watches the nesting while RapidJSON checks the syntax of a text, and stops a
// text nested deeper than any configuration needs before the recursive parser
// uses up the stack on it.
struct NestingLimit : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NestingLimit> {
  static constexpr int kMaxDepth = 100;
  int depth = 0;
  bool too_deep = false;

  bool Enter() {
    too_deep = ++depth > kMaxDepth;
    return !too_deep;
  }
  bool Leave() {
    --depth;
    return true;
  }
  bool StartObject() { return Enter(); }
  bool EndObject(rapidjson::SizeType) { return Leave(); }
  bool StartArray() { return Enter(); }
  bool EndArray(rapidjson::SizeType) { return Leave(); }
};

}  // namespace

KafkaConf::KafkaConf()
    : log_path_("."),
      log_size_(500),
      msg_max_bytes_(1000000),
      socket_timeout_(60000),
      send_buffer_bytes_(1048576),
      socket_max_fails_(3),
      is_assign_topic_(false),
      is_Orvel_(true) {}

bool KafkaConf::parse(const std::string &param) {
  // Read into a copy so that a rejected text leaves every field as it was.
  KafkaConf staged(*this);
  Outcome outcome = staged.read(param);
  if (outcome == Outcome::kRejected) {
    setErr("%s", staged.getErr());
    return true;
  }
  *this = staged;
  return outcome != Outcome::kOk;
}

KafkaConf::Outcome KafkaConf::read(const std::string &param) {
  // Syntax check first, with the same reader and rules as the document parse
  // below, so that a refused text reports RapidJSON's own error code.
  rapidjson::MemoryStream bytes(param.data(), param.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
  rapidjson::Reader reader;
  NestingLimit limit;
  rapidjson::ParseResult syntax = reader.Parse(input, limit);
  if (limit.too_deep) {
    setErr("param is nested deeper than %d levels", NestingLimit::kMaxDepth);
    return Outcome::kRejected;
  }
  if (syntax.IsError()) {
    setErr("parse param %s failed: %d\n", param.c_str(), static_cast<int>(syntax.Code()));
    return Outcome::kRejected;
  }
  rapidjson::Document doc;
  doc.Parse(param.data(), param.size());
  if (!doc.IsObject()) {
    setErr("param is not a JSON object");
    return Outcome::kRejected;
  }
  if (!doc.HasMember("brokers")) {
    setErr("miss brokers in the param");
    return Outcome::kRejected;
  }

  for (auto field :
       {std::make_pair("brokers", &brokers_), std::make_pair("log_path", &log_path_)}) {
    if (StringMember(doc, field.first, *field.second) == Found::kWrongType) {
      setErr("param member %s is not a string", field.first);
      return Outcome::kRejected;
    }
  }

  auto to_uint32 = [](uint32_t &field) {
    return [&field](const std::string &text) {
      int32_t value;
      if (!ToInt32(text, value)) return false;
      field = static_cast<uint32_t>(value);  // keeps the two's-complement bits
      return true;
    };
  };
  if (!ReadNumber(*this, doc, "message_max_bytes", to_uint32(msg_max_bytes_)) ||
      !ReadNumber(*this, doc, "socket_timeout", to_uint32(socket_timeout_)) ||
      !ReadNumber(*this, doc, "send_buffer_bytes",
                  [this](const std::string &text) { return ToUint64(text, send_buffer_bytes_); }) ||
      !ReadNumber(*this, doc, "socket_max_fails",
                  [this](const std::string &text) { return ToInt32(text, socket_max_fails_); })) {
    return Outcome::kRejected;
  }

  Value::ConstMemberIterator topics = doc.FindMember("assign_topics");
  if (topics != doc.MemberEnd()) {
    if (!topics->value.IsArray()) {
      setErr("param member assign_topics is not an array");
      return Outcome::kRejected;
    }
    is_assign_topic_ = true;
    for (rapidjson::SizeType i = 0; i < topics->value.Size(); ++i) {
      const Value &element = topics->value[i];
      if (!element.IsObject()) {
        setErr("assign_topics element %u is not an object", static_cast<unsigned>(i));
        return Outcome::kRejected;
      }
      if (!element.HasMember("channel_name") || !element.HasMember("kafka_topic")) {
        setErr("assign topics miss channel_name or kafka_topic");
        return Outcome::kKeepPartial;
      }
      std::string channel;
      std::string topic;
      if (StringMember(element, "channel_name", channel) != Found::kString ||
          StringMember(element, "kafka_topic", topic) != Found::kString) {
        setErr("assign_topics element %u: channel_name and kafka_topic must be strings",
               static_cast<unsigned>(i));
        return Outcome::kRejected;
      }
      assign_topics_[channel] = topic;
    }
  }

  auto to_flag = [this](const std::string &text) {
    int32_t value;
    if (!ToInt32(text, value)) return false;
    is_Orvel_ = value > 0;
    return true;
  };
  return ReadNumber(*this, doc, "is_orvel", to_flag) ? Outcome::kOk : Outcome::kRejected;
}

bool KafkaConf::get_assign_topic(const std::string &channel_name, std::string &topic) {
  std::string::size_type dash = channel_name.rfind('-');
  std::string key = dash == std::string::npos ? channel_name : channel_name.substr(dash + 1);
  auto it = assign_topics_.find(key);
  if (it == assign_topics_.end()) {
    setErr("get key: %s is not in assign_topics", key.c_str());
    return true;
  }
  topic = it->second;
  return false;
}

}  // namespace orvel
