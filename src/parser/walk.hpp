// A walk over the clauses of a syntax tree (ast.hpp) that hands each piece a consumer may care
// about to a visitor: the depth check of the builder and the name collectors use it. The
// semantic validator walks in its own order, with scopes, and does not.
#pragma once

#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "parser/ast.hpp"

namespace tessark {

// Visits, for each single query of a RegularQuery (or a lone Pattern), in the order the tree
// holds them:
//   visitor.expression(const Expr&)        every expression a clause or pattern holds directly
//                                          (not those inside other expressions), the values of
//                                          inline property maps included;
//   visitor.node(const NodePattern&)       every node pattern;
//   visitor.relationship(const RelationshipPattern&)  every relationship pattern;
//   visitor.set_item(const SetItem&)       every SET item, MERGE actions' included;
//   visitor.remove_item(const RemoveItem&) every REMOVE item;
//   visitor.hint(const Hint&)              every USING hint of a MATCH.
// Each but `expression` is optional. Subquery bodies are not entered (they sit inside
// expressions); a standalone CALL is the caller's business.
template <typename Visitor>
class ClauseWalk {
 public:
  explicit ClauseWalk(Visitor& visitor) : visitor_(visitor) {}

  void query(const RegularQuery& query) {
    single_query(query.first);
    for (const UnionPart& part : query.unions) single_query(part.query);
  }

  void pattern(const Pattern& pattern) {
    for (const PatternPart& part : pattern.parts) pattern_part(part);
  }

 private:
  void single_query(const SingleQuery& query) {
    if (const auto* single = query.as<SingleQuery::SinglePart>()) {
      clauses(single->reading_clauses, single->updating_clauses);
      if (single->return_clause) return_clause(*single->return_clause);
    } else if (const auto* multi = query.as<SingleQuery::MultiPart>()) {
      for (const QueryStage& stage : multi->parts) {
        clauses(stage.reading_clauses, stage.updating_clauses);
        const WithClause& with = stage.with_clause;
        projection(with.items, with.order_by, with.skip, with.limit);
        optional(with.where_clause);
      }
      clauses(multi->reading_clauses, multi->updating_clauses);
      if (multi->return_clause) return_clause(*multi->return_clause);
    }
  }

  void clauses(const List<ReadingClause>& reading,
               const List<UpdatingClause>& updating) {
    for (const ReadingClause& clause : reading) {
      if (const auto* match = clause.as<ReadingClause::Match>()) {
        pattern(match->pattern);
        if constexpr (requires(const Hint& hint) { visitor_.hint(hint); }) {
          for (const Hint& hint : match->hints) visitor_.hint(hint);
        }
        optional(match->where_clause);
      } else if (const auto* load = clause.as<ReadingClause::LoadCsv>()) {
        visitor_.expression(load->source);
      } else if (const auto* unwind = clause.as<ReadingClause::Unwind>()) {
        visitor_.expression(unwind->expression);
      } else if (const auto* call = clause.as<ReadingClause::Call>()) {
        for (const Expr& argument : call->arguments) visitor_.expression(argument);
      } else if (const auto* subquery = clause.as<ReadingClause::Subquery>()) {
        if (subquery->query) query(*subquery->query);
        if (subquery->in_transactions) optional(subquery->in_transactions->rows);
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
        if constexpr (requires(const RemoveItem& item) { visitor_.remove_item(item); }) {
          for (const RemoveItem& item : remove->items) visitor_.remove_item(item);
        }
      } else if (const auto* deleted = clause.as<UpdatingClause::Delete>()) {
        for (const Expr& target : deleted->expressions) visitor_.expression(target);
      } else if (const auto* foreach = clause.as<UpdatingClause::Foreach>()) {
        visitor_.expression(foreach->list);
        clauses({}, foreach->clauses);
      }
    }
  }

  void set_items(const List<SetItem>& items) {
    for (const SetItem& item : items) {
      if constexpr (requires { visitor_.set_item(item); }) visitor_.set_item(item);
      std::visit(
          [this](const auto& node) {
            if constexpr (requires { node.value; }) visitor_.expression(node.value);
          },
          item.value);
    }
  }

  void return_clause(const ReturnClause& clause) {
    std::span<const ReturnItem> items;
    if (const auto* listed = clause.items.as<ReturnItems::Items>()) items = listed->items;
    projection(items, clause.order_by, clause.skip, clause.limit);
  }

  void projection(std::span<const ReturnItem> items,
                  const std::optional<List<SortItem>>& order_by,
                  const std::optional<Expr>& skip, const std::optional<Expr>& limit) {
    for (const ReturnItem& item : items) visitor_.expression(item.expression);
    if (order_by) {
      for (const SortItem& sort : *order_by) visitor_.expression(sort.expression);
    }
    optional(skip);
    optional(limit);
  }

  void pattern_part(const PatternPart& part) {
    node(part.start);
    for (const PatternStep& step : part.chain) {
      if constexpr (requires { visitor_.relationship(step.relationship); }) {
        visitor_.relationship(step.relationship);
      }
      properties(step.relationship.properties);
      node(step.node);
    }
  }

  void node(const NodePattern& node) {
    if constexpr (requires { visitor_.node(node); }) visitor_.node(node);
    properties(node.properties);
  }

  void properties(const std::optional<MapOrParam>& properties) {
    if (!properties) return;
    if (const auto* map = properties->as<MapOrParam::Map>()) {
      for (const auto& entry : *map) visitor_.expression(entry.value);
    }
  }

  void optional(const std::optional<Expr>& expr) {
    if (expr) visitor_.expression(*expr);
  }

  Visitor& visitor_;
};

}  // namespace tessark
