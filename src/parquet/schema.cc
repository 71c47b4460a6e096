/*
 * Builds and checks the schema tree and flattens it into one descriptor per leaf column.
 * Constructing a PrimitiveNode checks its converted type against the physical type, length,
 * precision and scale, and throws ParquetException when they do not fit. Constructing a GroupNode
 * links each child back to the group and indexes the children by name. ColumnPath turns a node's
 * position into a name vector or dotted string and back. SchemaDescriptor::Init takes a group
 * root, and BuildTree walks it depth first, adding definition and repetition levels from each
 * node's repetition and emitting a ColumnDescriptor at every primitive leaf.
 */
#include "parquet/schema.h"

#include <algorithm>

#include "parquet/exception.h"

namespace parquet {
namespace schema {

namespace {

// Only the checks for the given converted type run. `length` matters only for INTERVAL, and
// `precision` and `scale` only for DECIMAL. For example, DECIMAL with precision 10 and scale 2 on
// INT32 passes, while the same type with scale 11 throws.
void CheckConvertedType(Type::type type, ConvertedType::type converted_type, int length,
                        int precision, int scale) {
  // Built before the switch so that every error message can name the offending annotation.
  const std::string name = ConvertedTypeToString(converted_type);
  switch (converted_type) {
    case ConvertedType::NONE:
    case ConvertedType::NA:
      return;
    case ConvertedType::UTF8:
    case ConvertedType::JSON:
    case ConvertedType::BSON:
    case ConvertedType::ENUM:
      if (type != Type::BYTE_ARRAY) {
        throw ParquetException(name, " can only annotate BYTE_ARRAY fields");
      }
      return;
    case ConvertedType::DECIMAL:
      if (type != Type::INT32 && type != Type::INT64 && type != Type::BYTE_ARRAY &&
          type != Type::FIXED_LEN_BYTE_ARRAY) {
        throw ParquetException("DECIMAL can only annotate INT32, INT64, BYTE_ARRAY, and FIXED");
      }
      if (precision <= 0) {
        throw ParquetException("Invalid DECIMAL precision: ", precision,
                               ". Precision must be a number between 1 and 38 inclusive");
      }
      if (scale < 0) {
        throw ParquetException("Invalid DECIMAL scale: ", scale,
                               ". Scale must be a number between 0 and precision inclusive");
      }
      if (scale > precision) {
        throw ParquetException("Invalid DECIMAL scale ", scale, " cannot be greater than precision ",
                               precision);
      }
      return;
    case ConvertedType::DATE:
    case ConvertedType::TIME_MILLIS:
    case ConvertedType::UINT_8:
    case ConvertedType::UINT_16:
    case ConvertedType::UINT_32:
    case ConvertedType::INT_8:
    case ConvertedType::INT_16:
    case ConvertedType::INT_32:
      if (type != Type::INT32) throw ParquetException(name, " can only annotate INT32");
      return;
    case ConvertedType::TIME_MICROS:
    case ConvertedType::TIMESTAMP_MILLIS:
    case ConvertedType::TIMESTAMP_MICROS:
    case ConvertedType::UINT_64:
    case ConvertedType::INT_64:
      if (type != Type::INT64) throw ParquetException(name, " can only annotate INT64");
      return;
    case ConvertedType::INTERVAL:
      if (type != Type::FIXED_LEN_BYTE_ARRAY || length != 12) {
        throw ParquetException("INTERVAL can only annotate FIXED_LEN_BYTE_ARRAY(12)");
      }
      return;
    // Reached by MAP, MAP_KEY_VALUE, LIST and UNDEFINED, none of which a leaf may carry.
    default:
      throw ParquetException(name, " cannot be applied to a primitive type");
  }
}

}  // namespace

// Splits at every '.'. For "a.b", the first pass finds the dot at 1 and pushes "a". The second
// pass finds npos and pushes substr(2), which is "b". An empty string yields one empty name, and
// "a..b" yields an empty middle name.
std::shared_ptr<ColumnPath> ColumnPath::FromDotString(const std::string& dotstring) {
  std::vector<std::string> path;
  size_t start = 0;
  for (;;) {
    size_t dot = dotstring.find('.', start);
    // When `dot` is npos, `dot - start` is still a huge count, so substr takes the rest of the
    // string.
    path.push_back(dotstring.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return std::make_shared<ColumnPath>(std::move(path));
}

std::shared_ptr<ColumnPath> ColumnPath::FromNode(const Node& node) {
  std::vector<std::string> path;
  // Stops at the node that has no parent, so the root's own name is never included. For root → a →
  // b, called on b, the loop collects "b" then "a". A node that has no parent gives an empty path.
  for (const Node* cursor = &node; cursor->parent() != nullptr; cursor = cursor->parent()) {
    path.push_back(cursor->name());
  }
  // Names were collected leaf first, so reversing puts them in root-to-leaf order.
  std::reverse(path.begin(), path.end());
  return std::make_shared<ColumnPath>(std::move(path));
}

std::string ColumnPath::ToDotString() const {
  std::string out;
  for (size_t i = 0; i < path_.size(); ++i) {
    if (i > 0) out += '.';
    out += path_[i];
  }
  return out;
}

const std::shared_ptr<ColumnPath> Node::path() const { return ColumnPath::FromNode(*this); }

// type_length_ stays -1 and the decimal metadata stays unset unless the types below call for them.
PrimitiveNode::PrimitiveNode(const std::string& name, Repetition::type repetition, Type::type type,
                             ConvertedType::type converted_type, int length, int precision,
                             int scale, int field_id)
    : Node(Node::PRIMITIVE, name, repetition, converted_type, field_id),
      physical_type_(type),
      type_length_(-1),
      decimal_metadata_{false, -1, -1} {
  // Validation runs before any field is set from the arguments; if it throws, construction fails
  // and `new` in Make frees the memory.
  CheckConvertedType(type, converted_type, length, precision, scale);
  if (converted_type == ConvertedType::DECIMAL) decimal_metadata_ = {true, scale, precision};
  // A FIXED_LEN_BYTE_ARRAY needs a positive length. For other physical types `length` is dropped,
  // and type_length() stays -1.
  if (type == Type::FIXED_LEN_BYTE_ARRAY) {
    if (length <= 0) throw ParquetException("Invalid FIXED_LEN_BYTE_ARRAY length: ", length);
    type_length_ = length;
  }
}

NodePtr PrimitiveNode::Make(const std::string& name, Repetition::type repetition, Type::type type,
                            ConvertedType::type converted_type, int length, int precision,
                            int scale, int field_id) {
  return NodePtr(new PrimitiveNode(name, repetition, type, converted_type, length, precision,
                                   scale, field_id));
}

// The converted type decides first, and the physical type is consulted only when it is NONE. For
// example, INT32 annotated UINT_32 compares UNSIGNED, although plain INT32 compares SIGNED. NA,
// INTERVAL and the group annotations give UNKNOWN, as do INT96 and UNDEFINED without an
// annotation.
SortOrder::type PrimitiveNode::sort_order() const {
  switch (converted_type_) {
    case ConvertedType::INT_8:
    case ConvertedType::INT_16:
    case ConvertedType::INT_32:
    case ConvertedType::INT_64:
    case ConvertedType::DATE:
    case ConvertedType::TIME_MICROS:
    case ConvertedType::TIME_MILLIS:
    case ConvertedType::TIMESTAMP_MICROS:
    case ConvertedType::TIMESTAMP_MILLIS:
    case ConvertedType::DECIMAL:
      return SortOrder::SIGNED;
    case ConvertedType::UINT_8:
    case ConvertedType::UINT_16:
    case ConvertedType::UINT_32:
    case ConvertedType::UINT_64:
    case ConvertedType::ENUM:
    case ConvertedType::UTF8:
    case ConvertedType::BSON:
    case ConvertedType::JSON:
      return SortOrder::UNSIGNED;
    case ConvertedType::NONE:
      break;
    default:
      return SortOrder::UNKNOWN;
  }
  switch (physical_type_) {
    case Type::BOOLEAN:
    case Type::INT32:
    case Type::INT64:
    case Type::FLOAT:
    case Type::DOUBLE:
      return SortOrder::SIGNED;
    case Type::BYTE_ARRAY:
    case Type::FIXED_LEN_BYTE_ARRAY:
      return SortOrder::UNSIGNED;
    default:
      return SortOrder::UNKNOWN;
  }
}

// The vector is copied, but the child nodes are shared. SetParent points each child at this group,
// so a child placed into two groups keeps the later one as parent.
GroupNode::GroupNode(const std::string& name, Repetition::type repetition,
                     const NodeVector& fields, ConvertedType::type converted_type, int field_id)
    : Node(Node::GROUP, name, repetition, converted_type, field_id), fields_(fields) {
  for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
    if (!fields_[i]) throw ParquetException("A group field must not be null");
    fields_[i]->SetParent(this);
    // The multimap keeps every entry for a duplicate name.
    field_name_to_idx_.emplace(fields_[i]->name(), i);
  }
}

NodePtr GroupNode::Make(const std::string& name, Repetition::type repetition,
                        const NodeVector& fields, ConvertedType::type converted_type,
                        int field_id) {
  return NodePtr(new GroupNode(name, repetition, fields, converted_type, field_id));
}

int GroupNode::FieldIndex(const std::string& name) const {
  // When names repeat, find returns one of the matching entries, not necessarily the lowest index.
  auto it = field_name_to_idx_.find(name);
  return it == field_name_to_idx_.end() ? -1 : it->second;
}

}  // namespace schema

// The SchemaDescriptor argument is unnamed and not stored.
ColumnDescriptor::ColumnDescriptor(schema::NodePtr node, int16_t max_definition_level,
                                   int16_t max_repetition_level, const SchemaDescriptor*)
    : node_(std::move(node)),
      max_definition_level_(max_definition_level),
      max_repetition_level_(max_repetition_level) {
  if (!node_->is_primitive()) throw ParquetException("Must be a primitive type");
  // The cast is valid only because the line above rejects non-primitive nodes.
  primitive_node_ = static_cast<const schema::PrimitiveNode*>(node_.get());
}

const std::shared_ptr<schema::ColumnPath> ColumnDescriptor::path() const { return node_->path(); }

// A null or primitive root throws. The root's own repetition adds no levels, because BuildTree
// starts at its children with 0 and 0. Calling Init again clears leaves_, which invalidates
// pointers returned earlier by Column().
void SchemaDescriptor::Init(schema::NodePtr schema) {
  if (!schema || !schema->is_group()) {
    throw ParquetException("Must initialize with a schema group");
  }
  schema_ = std::move(schema);
  group_node_ = static_cast<const schema::GroupNode*>(schema_.get());
  leaves_.clear();
  for (int i = 0; i < group_node_->field_count(); ++i) BuildTree(group_node_->field(i), 0, 0);
}

void SchemaDescriptor::BuildTree(const schema::NodePtr& node, int16_t max_def_level,
                                 int16_t max_rep_level) {
  // Levels accumulate down the path. For an optional group a holding repeated int32 b, a gets def
  // 1 and rep 0, and b then gets def 2 and rep 1. A required node adds nothing.
  if (node->is_optional()) {
    ++max_def_level;
  } else if (node->is_repeated()) {
    ++max_def_level;
    ++max_rep_level;
  }
  if (node->is_group()) {
    const auto* group = static_cast<const schema::GroupNode*>(node.get());
    for (int i = 0; i < group->field_count(); ++i) {
      BuildTree(group->field(i), max_def_level, max_rep_level);
    }
  } else {
    // Leaves are appended in depth-first, left-to-right order, which fixes each column's index in
    // Column(i).
    leaves_.emplace_back(node, max_def_level, max_rep_level, this);
  }
}

}  // namespace parquet
