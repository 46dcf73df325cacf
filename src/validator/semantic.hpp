// The semantic validator: walks one syntax tree against one schema, tracking which variables
// are visible at each point of the query, and collects every problem as a message.
//
// Visiting order. In each query part all bindings (MATCH, CREATE, MERGE patterns, UNWIND, YIELD)
// are collected first, then the clauses are checked in order, so a variable bound anywhere in a
// part is visible throughout it. WITH ends a part: its items, SKIP and LIMIT see the old scope,
// its ORDER BY the projected names and the old ones, its WHERE and everything after it the
// projected names only (scope.hpp). RETURN's ORDER BY sees the same as a WITH's. Each UNION
// branch starts with an empty scope.
//
// Names are compared by value (backticks removed, scope.hpp and ast.hpp); messages show them
// as written. A node with several labels has a property when any of its labels that the schema
// knows declares it; likewise a relationship written with several types.
//
// Every problem goes through `report`: its message to errors(), and a finding (code, byte range
// of the offending name or node, suggestion, expected or declared names) to findings(), one per
// message in the same order. Messages keep the order in which they are found and are never
// de-duplicated. Recursion over
// expressions is one level per tree level, bounded by the parser's expression depth limit.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/diagnostic.hpp"
#include "schema.hpp"
#include "validator/scope.hpp"

namespace tessark {

class SemanticValidator {
 public:
  // The validator reads `schema` and must not outlive it.
  explicit SemanticValidator(const Schema& schema);

  // Walks the whole query; the problems are then in errors(). Never fails.
  void validate_query(const CypherQuery& query);

  const std::vector<std::string>& errors() const { return errors_; }
  std::vector<std::string> take_errors() { return std::move(errors_); }
  const std::vector<Finding>& findings() const { return findings_; }
  std::vector<Finding> take_findings() { return std::move(findings_); }

 private:
  void validate_regular_query(const RegularQuery& query);
  void validate_subquery(const ExistsSubquery& body, const Expr* projection);
  void validate_call_subquery(const ReadingClause::Subquery& subquery);
  void validate_single_query(const SingleQuery& query);
  void validate_query_part(std::span<const ReadingClause> reading,
                           std::span<const UpdatingClause> updating);
  void validate_with_clause(const WithClause& with);
  void validate_return_clause(const ReturnClause& ret);
  void validate_order_by(const List<SortItem>& order_by, const Scope& projected);

  void collect_reading_bindings(const ReadingClause& clause);
  void collect_updating_bindings(const UpdatingClause& clause);
  void collect_pattern_bindings(std::span<const PatternPart> parts);
  void collect_node_bindings(const NodePattern& node);

  void validate_reading_clause(const ReadingClause& clause);
  void validate_updating_clause(const UpdatingClause& clause);
  void validate_set_items(std::span<const SetItem> items);
  void validate_variable(const Name& variable);  // reports it when it is not bound
  void validate_pattern(std::span<const PatternPart> parts);
  void validate_node_pattern(const NodePattern& node);
  // The ends of one typed, directed relationship against the type's endpoint pairs: fine when
  // some pair fits both ends as written; else one message per end that no pair fits.
  void check_endpoints(const NodePattern& source, const NodePattern& target,
                       std::span<const EndpointPair> pairs, std::string_view rel_type);
  // The message for one end: it expects one of `expected` (in order, repeats dropped). Nothing
  // when none of the end's labels is known (the node check reports those).
  void report_endpoint(const NodePattern& node, std::span<const std::string_view> expected,
                       std::string_view role, std::string_view rel_type);
  void validate_property_access(const Name& variable, std::span<const Name> keys);
  void validate_expr(const Expr& expr);
  void validate_with_local(const Name& variable, const Expr* first, const Expr* second);
  // Out of validate_expr's frame, which every nesting level repeats: these hold scopes and
  // message strings.
  [[gnu::noinline]] void report_unbound(const Name& variable);
  [[gnu::noinline]] void validate_reduce(const Reduce& reduce);
  [[gnu::noinline]] void validate_label_predicate(const HasLabels& has);
  [[gnu::noinline]] void validate_map_projection(const MapProjection& projection);
  // size() of a pattern predicate, which Cypher rejects: COUNT { } counts matches.
  [[gnu::noinline]] void check_size_argument(const FunctionCall& call);
  void validate_map_values(const std::optional<MapOrParam>& properties);
  void validate_hint(const Hint& hint);
  void validate_foreach(const UpdatingClause::Foreach& foreach);
  // Runs `walk` with `scope` as the current scope, then restores the current one.
  template <typename Walk>
  void in_scope(Scope scope, Walk&& walk);

  // The properties the schema declares for a label, or for a label else a relationship type;
  // null for a name it does not know.
  const NameSet* label_properties(std::string_view label) const;
  const NameSet* label_or_type_properties(std::string_view name) const;
  // Whether any of `names` that `lookup` finds declares `key`.
  using PropertyLookup = const NameSet* (SemanticValidator::*)(std::string_view) const;
  bool declared_by_any(std::span<const Name> names, std::string_view key,
                       PropertyLookup lookup) const;

  // The closest known label (or type) to suggest, if any.
  std::optional<std::string_view> label_suggestion(std::string_view label);
  void check_labels(std::span<const Name> labels, std::string_view where);
  std::optional<std::string_view> rel_type_suggestion(std::string_view type);
  // The unknown-property message about `key` for a label or type that declares `declared`.
  void report_unknown_property(const Name& key, std::string message, const NameSet& declared);

  // The one place a problem is reported. `code` is one of diagnostic_code; `where` the bytes of
  // the offending name or construct.
  void report(std::string_view code, std::string message, SourceRange where,
              std::optional<std::string_view> suggestion = std::nullopt,
              std::vector<std::string> expected = {}, std::vector<std::string> declared = {});

  const Schema& schema_;
  std::vector<std::string> errors_;
  std::vector<Finding> findings_;
  // The schema's sorted labels and types, the suggestion candidates; filled on first need.
  std::optional<std::vector<std::string_view>> known_labels_;
  std::optional<std::vector<std::string_view>> known_rel_types_;
  Scope scope_;
  // The label look-ups made for the query being walked: a query names few labels, most of
  // them several times, so each is hashed once. Views into that query's tree.
  struct LookedUpLabel {
    std::string_view label;
    const NameSet* properties;
  };
  mutable std::array<LookedUpLabel, 8> looked_up_{};
  mutable std::size_t looked_up_count_ = 0;
};

}  // namespace tessark
