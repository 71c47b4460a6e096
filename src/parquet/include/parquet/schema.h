// Schema tree (groups and primitive leaves) and the flattened view of its leaf columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "parquet/platform.h"
#include "parquet/types.h"

namespace parquet {

class SchemaDescriptor;

namespace schema {

class Node;
using NodePtr = std::shared_ptr<Node>;
using NodeVector = std::vector<NodePtr>;

// Names from the root's child down to a leaf.
class ColumnPath {
 public:
  ColumnPath() = default;
  explicit ColumnPath(std::vector<std::string> path) : path_(std::move(path)) {}

  // Splits at each '.', so a column name that itself contains a dot cannot be rebuilt from its
  // dotted string.
  static std::shared_ptr<ColumnPath> FromDotString(const std::string& dotstring);
  // Collects names from the node up to, but not including, the node whose parent is null.
  static std::shared_ptr<ColumnPath> FromNode(const Node& node);

  // Joins the names with '.'. WriterProperties uses this string as the key for per-column
  // compression.
  std::string ToDotString() const;
  const std::vector<std::string>& ToDotVector() const { return path_; }

 private:
  std::vector<std::string> path_;
};

// type_ is fixed at construction and tells which subclass the node is, so it decides which
// static_cast to PrimitiveNode or GroupNode is valid.
class Node {
 public:
  enum type { PRIMITIVE, GROUP };

  virtual ~Node() = default;

  bool is_primitive() const { return type_ == Node::PRIMITIVE; }
  bool is_group() const { return type_ == Node::GROUP; }
  bool is_optional() const { return repetition_ == Repetition::OPTIONAL; }
  bool is_repeated() const { return repetition_ == Repetition::REPEATED; }
  bool is_required() const { return repetition_ == Repetition::REQUIRED; }

  const std::string& name() const { return name_; }
  Node::type node_type() const { return type_; }
  Repetition::type repetition() const { return repetition_; }
  ConvertedType::type converted_type() const { return converted_type_; }
  int field_id() const { return field_id_; }
  // A non-owning pointer set by the GroupNode constructor. It is null for a root and for any node
  // not yet placed in a group.
  const Node* parent() const { return parent_; }
  // Builds a new ColumnPath on every call by walking the parent chain.
  const std::shared_ptr<ColumnPath> path() const;

 protected:
  // GroupNode needs access to SetParent to link its children.
  friend class GroupNode;

  Node(Node::type type, const std::string& name, Repetition::type repetition,
       ConvertedType::type converted_type, int field_id)
      : type_(type),
        name_(name),
        repetition_(repetition),
        converted_type_(converted_type),
        field_id_(field_id) {}

  void SetParent(const Node* parent) { parent_ = parent; }

  Node::type type_;
  std::string name_;
  Repetition::type repetition_;
  ConvertedType::type converted_type_;
  int field_id_;
  const Node* parent_ = nullptr;
};

// A leaf column. Only Make creates one, and construction validates the type combination.
class PrimitiveNode : public Node {
 public:
  // Throws ParquetException for a converted type the physical type cannot carry.
  static NodePtr Make(const std::string& name, Repetition::type repetition, Type::type type,
                      ConvertedType::type converted_type = ConvertedType::NONE, int length = -1,
                      int precision = -1, int scale = -1, int field_id = -1);

  Type::type physical_type() const { return physical_type_; }
  // Set only for FIXED_LEN_BYTE_ARRAY, where it is the positive length passed to Make; -1 for all
  // other types.
  int32_t type_length() const { return type_length_; }
  // isset is true, with the given scale and precision, only when the converted type is DECIMAL.
  const DecimalMetadata& decimal_metadata() const { return decimal_metadata_; }
  // How min/max statistics of this column compare.
  SortOrder::type sort_order() const;

 private:
  PrimitiveNode(const std::string& name, Repetition::type repetition, Type::type type,
                ConvertedType::type converted_type, int length, int precision, int scale,
                int field_id);

  Type::type physical_type_;
  int32_t type_length_;
  DecimalMetadata decimal_metadata_;
};

// Owns its children through shared pointers and indexes them by name for FieldIndex.
class GroupNode : public Node {
 public:
  static NodePtr Make(const std::string& name, Repetition::type repetition,
                      const NodeVector& fields,
                      ConvertedType::type converted_type = ConvertedType::NONE, int field_id = -1);

  // The index is not range-checked.
  const NodePtr& field(int i) const { return fields_[i]; }
  int field_count() const { return static_cast<int>(fields_.size()); }
  // Index of the direct child of that name, or -1.
  int FieldIndex(const std::string& name) const;

 private:
  GroupNode(const std::string& name, Repetition::type repetition, const NodeVector& fields,
            ConvertedType::type converted_type, int field_id);

  NodeVector fields_;
  // Duplicate child names are kept; FieldIndex then returns one of their indices.
  std::unordered_multimap<std::string, int> field_name_to_idx_;
};

}  // namespace schema

// One leaf column with the levels its position in the tree gives it.
class ColumnDescriptor {
 public:
  // Throws ParquetException if `node` is not primitive.
  ColumnDescriptor(schema::NodePtr node, int16_t max_definition_level,
                   int16_t max_repetition_level, const SchemaDescriptor* schema_descr = nullptr);

  int16_t max_definition_level() const { return max_definition_level_; }
  int16_t max_repetition_level() const { return max_repetition_level_; }
  Type::type physical_type() const { return primitive_node_->physical_type(); }
  ConvertedType::type converted_type() const { return primitive_node_->converted_type(); }
  SortOrder::type sort_order() const { return primitive_node_->sort_order(); }
  const std::string& name() const { return primitive_node_->name(); }
  const std::shared_ptr<schema::ColumnPath> path() const;
  const schema::NodePtr& schema_node() const { return node_; }
  int type_length() const { return primitive_node_->type_length(); }
  int type_precision() const { return primitive_node_->decimal_metadata().precision; }
  int type_scale() const { return primitive_node_->decimal_metadata().scale; }

 private:
  schema::NodePtr node_;
  // Points into node_, which keeps it alive for as long as this descriptor exists.
  const schema::PrimitiveNode* primitive_node_;
  int16_t max_definition_level_;
  int16_t max_repetition_level_;
};

// The whole tree and its leaves in depth-first order.
class SchemaDescriptor {
 public:
  // Throws ParquetException unless `schema` is a group node.
  void Init(schema::NodePtr schema);

  // The index is not range-checked. The pointer stays valid only until Init runs again, since Init
  // clears leaves_.
  const ColumnDescriptor* Column(int i) const { return &leaves_[i]; }
  int num_columns() const { return static_cast<int>(leaves_.size()); }
  const schema::NodePtr& schema_root() const { return schema_; }
  const schema::GroupNode* group_node() const { return group_node_; }
  // group_node_ is null until Init succeeds.
  const std::string& name() const { return group_node_->name(); }

 private:
  // Adds the levels of `node` to the ones inherited from its parent, then recurses into groups or
  // records a leaf.
  void BuildTree(const schema::NodePtr& node, int16_t max_def_level, int16_t max_rep_level);

  schema::NodePtr schema_;
  const schema::GroupNode* group_node_ = nullptr;
  // The leaf columns in depth-first order; a leaf's position here is its column index.
  std::vector<ColumnDescriptor> leaves_;
};

}  // namespace parquet
