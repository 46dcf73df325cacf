// Name collectors for extraction without a schema (see collect.hpp for what is walked).
#include "parser/collect.hpp"

#include <set>

#include "parser/builder.hpp"
#include "parser/walk.hpp"

namespace tessark {
namespace {

// Views of the names in the tree, which outlives the collector. Byte order: views compare as
// unsigned chars, as std::string does.
using NameSet = std::set<std::string_view>;

// The visitor of a ClauseWalk that gathers the names.
class NameCollector {
 public:
  NameSet labels;
  NameSet rel_types;
  NameSet properties;

  void query(const RegularQuery& query) { ClauseWalk(*this).query(query); }

  void node(const NodePattern& node) {
    add(labels, node.labels);
    map_keys(node.properties);
  }

  void relationship(const RelationshipPattern& rel) {
    add(rel_types, rel.rel_types);
    map_keys(rel.properties);
  }

  void set_item(const SetItem& item) {
    if (const auto* property = item.as<SetItem::Property>()) add(properties, property->target.keys);
    if (const auto* set_labels = item.as<SetItem::Labels>()) add(labels, set_labels->labels);
  }

  void hint(const Hint& hint) {
    if (hint.label) labels.insert(hint.label->value());
    add(properties, hint.properties);
  }

  void remove_item(const RemoveItem& item) {
    if (const auto* property = item.as<RemoveItem::Property>()) add(properties, property->keys);
    if (const auto* removed = item.as<RemoveItem::Labels>()) add(labels, removed->labels);
  }

  // Walked with an explicit stack; the order of visits does not matter for sets. The keys of
  // map literals are not properties; subquery bodies are walked like the query around them.
  void expression(const Expr& root) {
    std::vector<const Expr*> stack{&root};
    while (!stack.empty()) {
      const Expr& expr = *stack.back();
      stack.pop_back();
      if (const auto* access = expr.as<PropertyAccess>()) properties.insert(access->key.value());
      if (const auto* has = expr.as<HasLabels>()) add(labels, has->labels);
      if (const auto* projection = expr.as<MapProjection>()) {
        for (const MapProjectionItem& item : projection->items)
          if (item.kind == MapProjectionItem::Kind::Property) properties.insert(item.name.value());
      }
      if (const ExistsSubquery* body = subquery_body(expr)) {
        if (const auto* inner = body->as<ExistsSubquery::Query>()) query(*inner);
        if (const auto* pattern = body->as<ExistsSubquery::Pattern>()) {
          ClauseWalk(*this).pattern(*pattern);
        }
        if (body->where_clause) stack.push_back(body->where_clause.get());
      }
      for_each_subexpression(expr, [&stack](const Expr& child) { stack.push_back(&child); });
    }
  }

 private:
  // The keys of a pattern's inline map are properties (its values reach `expression`).
  void map_keys(const std::optional<MapOrParam>& map_or_param) {
    if (!map_or_param) return;
    if (const auto* map = map_or_param->as<MapOrParam::Map>()) {
      for (const auto& entry : *map) properties.insert(entry.key.value());
    }
  }

  static void add(NameSet& set, const List<Name>& names) {
    for (const Name& name : names) set.insert(name.value());
  }
};

std::vector<std::string> sorted(const NameSet& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string_view name : names) out.emplace_back(name);
  return out;
}

}  // namespace

QueryNames collect_query_names(const CypherQuery& query) {
  NameCollector collector;
  if (const auto* regular = query.as<CypherQuery::Regular>()) collector.query(*regular);
  return QueryNames{sorted(collector.labels), sorted(collector.rel_types),
                    sorted(collector.properties)};
}

QueryInfo extract_query_info(std::string_view text) {
  QueryInfo info;
  ParseFailure failure;
  Result<CypherQuery> query = parse_in_place(text, &failure);
  if (!query) {
    info.errors.push_back(query.error().text());
    info.diagnostics.push_back(parse_diagnostic(text, failure, info.errors.back()));
    return info;
  }
  info.is_valid = true;
  info.names = collect_query_names(*query);
  return info;
}

}  // namespace tessark
