// Name collectors for extraction without a schema (see collect.hpp for what is walked).
#include "parser/collect.hpp"

#include <set>

#include "parser/builder.hpp"

namespace tessark {
namespace {

using NameSet = std::set<std::string>;  // byte order: std::string compares as unsigned chars

class NameCollector {
 public:
  void regular_query(const RegularQuery& query) {
    single_query(query.first);
    for (const UnionPart& part : query.unions) single_query(part.query);
  }

  NameSet labels;
  NameSet rel_types;
  NameSet properties;

 private:
  void single_query(const SingleQuery& query) {
    if (const auto* single = query.as<SingleQuery::SinglePart>()) {
      clauses(single->reading_clauses, single->updating_clauses);
      if (single->return_clause) return_clause(*single->return_clause);
    } else if (const auto* multi = query.as<SingleQuery::MultiPart>()) {
      for (const QueryStage& stage : multi->parts) {
        clauses(stage.reading_clauses, stage.updating_clauses);
        with_clause(stage.with_clause);
      }
      clauses(multi->reading_clauses, multi->updating_clauses);
      if (multi->return_clause) return_clause(*multi->return_clause);
    }
  }

  void clauses(const std::vector<ReadingClause>& reading,
               const std::vector<UpdatingClause>& updating) {
    for (const ReadingClause& clause : reading) {
      if (const auto* match = clause.as<ReadingClause::Match>()) {
        pattern(match->pattern);
        optional(match->where_clause);
      } else if (const auto* unwind = clause.as<ReadingClause::Unwind>()) {
        expression(unwind->expression);
      } else if (const auto* call = clause.as<ReadingClause::Call>()) {
        for (const Expr& argument : call->arguments) expression(argument);
      }
    }
    for (const UpdatingClause& clause : updating) {
      if (const auto* create = clause.as<UpdatingClause::Create>()) {
        pattern(*create);
      } else if (const auto* merge = clause.as<UpdatingClause::Merge>()) {
        pattern_part(merge->pattern);
        for (const auto& items : merge->on_match) set_items(items);
        for (const auto& items : merge->on_create) set_items(items);
      } else if (const auto* set = clause.as<UpdatingClause::Set>()) {
        set_items(set->items);
      } else if (const auto* remove = clause.as<UpdatingClause::Remove>()) {
        remove_items(remove->items);
      } else if (const auto* deleted = clause.as<UpdatingClause::Delete>()) {
        for (const Expr& target : deleted->expressions) expression(target);
      }
    }
  }

  void set_items(const std::vector<SetItem>& items) {
    for (const SetItem& item : items) {
      if (const auto* property = item.as<SetItem::Property>()) {
        add(properties, property->target.keys);
        expression(property->value);
      } else if (const auto* replace = item.as<SetItem::Replace>()) {
        expression(replace->value);
      } else if (const auto* append = item.as<SetItem::Append>()) {
        expression(append->value);
      } else if (const auto* set_labels = item.as<SetItem::Labels>()) {
        add(labels, set_labels->labels);
      }
    }
  }

  void remove_items(const std::vector<RemoveItem>& items) {
    for (const RemoveItem& item : items) {
      if (const auto* property = item.as<RemoveItem::Property>()) {
        add(properties, property->keys);
      } else if (const auto* removed = item.as<RemoveItem::Labels>()) {
        add(labels, removed->labels);
      }
    }
  }

  void with_clause(const WithClause& with) {
    projection(with.items, with.order_by, with.skip, with.limit);
    optional(with.where_clause);
  }

  void return_clause(const ReturnClause& clause) {
    const auto* items = clause.items.as<ReturnItems::Items>();
    projection(items ? items->items : std::vector<ReturnItem>{}, clause.order_by, clause.skip,
               clause.limit);
  }

  void projection(const std::vector<ReturnItem>& items,
                  const std::optional<std::vector<SortItem>>& order_by,
                  const std::optional<Expr>& skip, const std::optional<Expr>& limit) {
    for (const ReturnItem& item : items) expression(item.expression);
    if (order_by) {
      for (const SortItem& sort : *order_by) expression(sort.expression);
    }
    optional(skip);
    optional(limit);
  }

  void pattern(const Pattern& pattern) {
    for (const PatternPart& part : pattern.parts) pattern_part(part);
  }

  void pattern_part(const PatternPart& part) {
    node(part.start);
    for (const PatternStep& step : part.chain) {
      add(rel_types, step.relationship.rel_types);
      property_map(step.relationship.properties);
      node(step.node);
    }
  }

  void node(const NodePattern& node) {
    add(labels, node.labels);
    property_map(node.properties);
  }

  // The keys of a pattern's inline map are properties; a parameter gives none.
  void property_map(const std::optional<MapOrParam>& map_or_param) {
    if (!map_or_param) return;
    if (const auto* map = map_or_param->as<MapOrParam::Map>()) {
      for (const auto& [key, value] : *map) {
        properties.insert(key.value());
        expression(value);
      }
    }
  }

  void optional(const std::optional<Expr>& expr) {
    if (expr) expression(*expr);
  }

  // Walked with an explicit stack; the order of visits does not matter for sets. The keys of
  // map literals are not properties.
  void expression(const Expr& root) {
    std::vector<const Expr*> stack{&root};
    while (!stack.empty()) {
      const Expr& expr = *stack.back();
      stack.pop_back();
      if (const auto* access = expr.as<PropertyAccess>()) properties.insert(access->key.value());
      if (const auto* exists = expr.as<Exists>(); exists && exists->subquery) {
        exists_body(*exists->subquery);
      }
      for_each_subexpression(expr, [&stack](const Expr& child) { stack.push_back(&child); });
    }
  }

  void exists_body(const ExistsSubquery& body) {
    if (const auto* query = body.as<ExistsSubquery::Query>()) regular_query(*query);
    if (const auto* body_pattern = body.as<ExistsSubquery::Pattern>()) pattern(*body_pattern);
  }

  static void add(NameSet& set, const std::vector<Name>& names) {
    for (const Name& name : names) set.insert(name.value());
  }
};

std::vector<std::string> sorted(const NameSet& names) { return {names.begin(), names.end()}; }

}  // namespace

QueryNames collect_query_names(const CypherQuery& query) {
  NameCollector collector;
  if (const auto* regular = query.as<CypherQuery::Regular>()) collector.regular_query(*regular);
  return QueryNames{sorted(collector.labels), sorted(collector.rel_types),
                    sorted(collector.properties)};
}

QueryInfo extract_query_info(std::string_view text) {
  QueryInfo info;
  Result<CypherQuery> query = parse(text);
  if (!query) {
    info.errors.push_back(query.error().text());
    return info;
  }
  info.is_valid = true;
  info.names = collect_query_names(*query);
  return info;
}

}  // namespace tessark
