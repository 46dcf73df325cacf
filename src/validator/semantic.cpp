// Scope tracking and schema checks over the syntax tree; see semantic.hpp.
#include "validator/semantic.hpp"

#include <algorithm>
#include <utility>

#include "parser/builder_text.hpp"
#include "validator/closest_match.hpp"

namespace tessark {
namespace {

const std::optional<ReturnClause>& final_return(const SingleQuery& query) {
  if (const auto* single = query.as<SingleQuery::SinglePart>()) return single->return_clause;
  return query.as<SingleQuery::MultiPart>()->return_clause;
}

bool starts_with_with(const SingleQuery& query) {
  const auto* multi = query.as<SingleQuery::MultiPart>();
  return multi && !multi->parts.empty() && multi->parts.front().reading_clauses.empty() &&
         multi->parts.front().updating_clauses.empty();
}

// ", did you mean :X?", or "" without a suggestion.
std::string suggestion_suffix(std::optional<std::string_view> suggestion) {
  if (!suggestion) return {};
  std::string suffix = ", did you mean :";
  suffix += *suggestion;
  suffix += '?';
  return suffix;
}

std::vector<std::string> sorted_names(const NameSet& names) {
  std::vector<std::string> out(names.begin(), names.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string join_labels(std::span<const Name> labels) {
  std::string out;
  for (const Name& label : labels) {
    if (!out.empty()) out += ", ";
    out += ':';
    out += label.text();
  }
  return out;
}

// Whether a node written with `labels` can be the end whose label is `expected`: an
// unlabelled node fits any label.
bool end_fits(std::span<const Name> labels, std::string_view expected) {
  return labels.empty() || std::any_of(labels.begin(), labels.end(), [&](const Name& label) {
           return label.value() == expected;
         });
}

// Each distinct label once, in the given order.
std::vector<std::string> distinct_labels(std::span<const std::string_view> labels) {
  NameSet seen;
  std::vector<std::string> distinct;
  for (std::string_view label : labels) {
    if (seen.emplace(label).second) distinct.emplace_back(label);
  }
  return distinct;
}

// ":A", ":A or :B", ":A, :B or :C".
std::string alternatives(std::span<const std::string> distinct) {
  std::string out;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (i != 0) out += i + 1 == distinct.size() ? " or " : ", ";
    out += ':';
    out += distinct[i];
  }
  return out;
}

// Whether every node a label expression accepts has one of the labels it names (no negation,
// no wildcard).
bool names_the_labels(const LabelExpression& expression) {
  if (expression.is<LabelExpression::Label>()) return true;
  const List<LabelExpression>* operands = nullptr;
  if (const auto* all = expression.as<LabelExpression::And>()) operands = &all->operands;
  if (const auto* any = expression.as<LabelExpression::Or>()) operands = &any->operands;
  return operands && std::all_of(operands->begin(), operands->end(), names_the_labels);
}

// The labels a node pattern's checks may go by: those written, where the node has one of
// them (`:A:B`, `:A|B`), else none, as for an unlabelled node (`:!A`, `:%`). With `|` the
// checks treat the alternatives as `:A:B` does its labels: a property or endpoint fits when
// it fits any of them, so no alternative is reported that could apply.
std::span<const Name> fitting_labels(const NodePattern& node) {
  if (node.label_expression && !names_the_labels(*node.label_expression)) return {};
  return node.labels;
}

const PropertyMap* inline_map(const std::optional<MapOrParam>& properties) {
  if (!properties) return nullptr;
  const PropertyMap* map = properties->as<MapOrParam::Map>();
  return map && !map->empty() ? map : nullptr;
}

}  // namespace

SemanticValidator::SemanticValidator(const Schema& schema) : schema_(schema) {}

template <typename Walk>
void SemanticValidator::in_scope(Scope scope, Walk&& walk) {
  std::swap(scope_, scope);
  walk();
  std::swap(scope_, scope);
}

std::optional<std::string_view> SemanticValidator::label_suggestion(std::string_view label) {
  if (!known_labels_) known_labels_ = schema_.node_labels();
  return closest_match(label, *known_labels_);
}

std::optional<std::string_view> SemanticValidator::rel_type_suggestion(std::string_view type) {
  if (!known_rel_types_) known_rel_types_ = schema_.rel_types();
  return closest_match(type, *known_rel_types_);
}

void SemanticValidator::report(std::string_view code, std::string message, SourceRange where,
                               std::optional<std::string_view> suggestion,
                               std::vector<std::string> expected,
                               std::vector<std::string> declared) {
  Finding finding;
  Diagnostic& diagnostic = finding.diagnostic;
  diagnostic.code = code;
  diagnostic.message = message;
  if (suggestion) diagnostic.suggestion.emplace(*suggestion);
  diagnostic.expected = std::move(expected);
  diagnostic.declared = std::move(declared);
  finding.range = where;
  errors_.push_back(std::move(message));
  findings_.push_back(std::move(finding));
}

void SemanticValidator::report_unknown_property(const Name& key, std::string message,
                                                const NameSet& declared) {
  report(diagnostic_code::kUnknownProperty, std::move(message), key.range(), std::nullopt, {},
         sorted_names(declared));
}

// ---- Queries ----

void SemanticValidator::validate_query(const CypherQuery& query) {
  const RegularQuery* regular = query.as<CypherQuery::Regular>();
  if (regular == nullptr) return;  // a standalone CALL is not examined
  looked_up_count_ = 0;
  validate_regular_query(*regular);
}

// Each part of a UNION starts from the scope the query starts in.
void SemanticValidator::validate_regular_query(const RegularQuery& query) {
  const Scope start = scope_;
  validate_single_query(query.first);
  for (const UnionPart& part : query.unions) {
    in_scope(start, [&] { validate_single_query(part.query); });
  }
}

// The body of CALL (a, b) { ... } sees a and b, of CALL (*) { ... } every outer name; without
// a list, the outer names reach only a body that starts with WITH (the WITH sees them).
void SemanticValidator::validate_call_subquery(const ReadingClause::Subquery& subquery) {
  Scope start;
  if (subquery.import_all || (!subquery.imports && starts_with_with(subquery.query->first))) {
    start = scope_;
  } else if (subquery.imports) {
    std::vector<ReturnItem> imported;  // the imports as projection items
    for (const Name& name : *subquery.imports) {
      if (!scope_.contains(name.value())) report_unbound(name);
      imported.push_back(ReturnItem{Variable{name}, std::nullopt});
    }
    start = Scope::project(scope_, imported, false);
  }
  in_scope(std::move(start), [&] { validate_regular_query(*subquery.query); });
}

// A subquery body sees the names around it; what it binds stays inside. `projection` (a
// pattern comprehension's) sees what the body binds.
void SemanticValidator::validate_subquery(const ExistsSubquery& body, const Expr* projection) {
  in_scope(scope_, [&] {
    if (const auto* query = body.as<ExistsSubquery::Query>()) validate_regular_query(*query);
    if (const auto* pattern = body.as<ExistsSubquery::Pattern>()) {
      collect_pattern_bindings(pattern->parts);
      validate_pattern(pattern->parts);
    }
    if (body.where_clause) validate_expr(*body.where_clause);
    if (projection) validate_expr(*projection);
  });
}

void SemanticValidator::validate_single_query(const SingleQuery& query) {
  if (const auto* single = query.as<SingleQuery::SinglePart>()) {
    validate_query_part(single->reading_clauses, single->updating_clauses);
    if (single->return_clause) validate_return_clause(*single->return_clause);
    return;
  }
  const auto& multi = *query.as<SingleQuery::MultiPart>();
  for (const QueryStage& stage : multi.parts) {
    validate_query_part(stage.reading_clauses, stage.updating_clauses);
    validate_with_clause(stage.with_clause);
  }
  validate_query_part(multi.reading_clauses, multi.updating_clauses);
  if (multi.return_clause) validate_return_clause(*multi.return_clause);
}

void SemanticValidator::validate_query_part(std::span<const ReadingClause> reading,
                                            std::span<const UpdatingClause> updating) {
  for (const ReadingClause& clause : reading) collect_reading_bindings(clause);
  for (const UpdatingClause& clause : updating) collect_updating_bindings(clause);
  for (const ReadingClause& clause : reading) validate_reading_clause(clause);
  for (const UpdatingClause& clause : updating) validate_updating_clause(clause);
}

// The items, SKIP and LIMIT see the scope before the projection; ORDER BY also the projected
// names; WHERE and the rest of the query only the projected names.
void SemanticValidator::validate_with_clause(const WithClause& with) {
  for (const ReturnItem& item : with.items) validate_expr(item.expression);
  Scope projected = Scope::project(scope_, with.items, with.star);
  if (with.order_by) validate_order_by(*with.order_by, projected);
  if (with.skip) validate_expr(*with.skip);
  if (with.limit) validate_expr(*with.limit);
  scope_ = std::move(projected);
  if (with.where_clause) validate_expr(*with.where_clause);
}

// RETURN leaves the scope as it is (nothing follows it but a UNION, which starts afresh).
void SemanticValidator::validate_return_clause(const ReturnClause& ret) {
  const auto* listed = ret.items.as<ReturnItems::Items>();
  std::span<const ReturnItem> items;
  if (listed) items = listed->items;
  for (const ReturnItem& item : items) validate_expr(item.expression);
  if (ret.order_by) validate_order_by(*ret.order_by, Scope::project(scope_, items, ret.star));
  if (ret.skip) validate_expr(*ret.skip);
  if (ret.limit) validate_expr(*ret.limit);
}

// Where Cypher forbids a name of the old scope (after DISTINCT or an aggregation, one that is
// not projected) its own error names the restriction; ours would name an unbound variable,
// which is not what happens, so such names are let through.
void SemanticValidator::validate_order_by(const List<SortItem>& order_by,
                                          const Scope& projected) {
  in_scope(Scope::for_order_by(projected, scope_), [&] {
    for (const SortItem& sort : order_by) validate_expr(sort.expression);
  });
}

// ---- Bindings ----

void SemanticValidator::collect_reading_bindings(const ReadingClause& clause) {
  if (const auto* match = clause.as<ReadingClause::Match>()) {
    collect_pattern_bindings(match->pattern.parts);
  } else if (const auto* unwind = clause.as<ReadingClause::Unwind>()) {
    scope_.replace(unwind->variable);
  } else if (const auto* load = clause.as<ReadingClause::LoadCsv>()) {
    scope_.replace(load->variable);
  } else if (const auto* call = clause.as<ReadingClause::Call>()) {
    for (const YieldItem& item : call->yield_items)
      if (!item.variable.text().empty()) scope_.replace(item.variable);
  } else if (const auto* subquery = clause.as<ReadingClause::Subquery>()) {
    // What the subquery returns, under the names it returns them as.
    const std::optional<ReturnClause>& ret = final_return(subquery->query->first);
    const auto* listed = ret ? ret->items.as<ReturnItems::Items>() : nullptr;
    if (listed == nullptr) return;
    for (const ReturnItem& item : listed->items) {
      if (item.alias) {
        scope_.replace(*item.alias);
      } else if (const auto* variable = item.expression.as<Variable>()) {
        scope_.replace(variable->name);
      }
    }
  }
}

void SemanticValidator::collect_updating_bindings(const UpdatingClause& clause) {
  if (const auto* create = clause.as<UpdatingClause::Create>()) {
    collect_pattern_bindings(create->parts);
  } else if (const auto* merge = clause.as<UpdatingClause::Merge>()) {
    collect_pattern_bindings(std::span(&merge->pattern, 1));
  }
}

void SemanticValidator::collect_pattern_bindings(std::span<const PatternPart> parts) {
  for (const PatternPart& part : parts) {
    if (part.variable) scope_.replace(*part.variable);
    collect_node_bindings(part.start);
    for (const PatternStep& step : part.chain) {
      if (step.relationship.variable)
        scope_.merge(*step.relationship.variable, step.relationship.rel_types);
      collect_node_bindings(step.node);
    }
  }
}

void SemanticValidator::collect_node_bindings(const NodePattern& node) {
  if (node.variable) scope_.merge(*node.variable, fitting_labels(node));
}

// ---- Clause and pattern checks ----

void SemanticValidator::validate_reading_clause(const ReadingClause& clause) {
  if (const auto* match = clause.as<ReadingClause::Match>()) {
    validate_pattern(match->pattern.parts);
    for (const Hint& hint : match->hints) validate_hint(hint);
    if (match->where_clause) validate_expr(*match->where_clause);
  } else if (const auto* load = clause.as<ReadingClause::LoadCsv>()) {
    validate_expr(load->source);
  } else if (const auto* unwind = clause.as<ReadingClause::Unwind>()) {
    validate_expr(unwind->expression);
  } else if (const auto* call = clause.as<ReadingClause::Call>()) {
    // The procedure is not examined; its arguments are expressions of the query.
    for (const Expr& argument : call->arguments) validate_expr(argument);
  } else if (const auto* subquery = clause.as<ReadingClause::Subquery>()) {
    validate_call_subquery(*subquery);
    if (subquery->in_transactions && subquery->in_transactions->rows)
      validate_expr(*subquery->in_transactions->rows);
  }
}

// A hint's variables must be bound; its label and properties are checked as in a pattern and
// a property access of its variable.
void SemanticValidator::validate_hint(const Hint& hint) {
  for (const Name& variable : hint.variables) validate_variable(variable);
  if (hint.label) check_labels(std::span(&*hint.label, 1), "");
  if (!hint.variables.empty()) validate_property_access(hint.variables.front(), hint.properties);
}

void SemanticValidator::validate_variable(const Name& variable) {
  validate_expr(Expr(Variable{variable}));
}

void SemanticValidator::validate_set_items(std::span<const SetItem> items) {
  for (const SetItem& item : items) {
    if (const auto* property = item.as<SetItem::Property>()) {
      validate_variable(property->target.variable);
      validate_property_access(property->target.variable, property->target.keys);
      validate_expr(property->value);
    } else if (const auto* labels = item.as<SetItem::Labels>()) {
      validate_variable(labels->variable);
      check_labels(labels->labels, " in SET");
    } else if (const auto* replace = item.as<SetItem::Replace>()) {
      validate_variable(replace->variable);
      validate_expr(replace->value);
    } else if (const auto* append = item.as<SetItem::Append>()) {
      validate_variable(append->variable);
      validate_expr(append->value);
    }
  }
}

void SemanticValidator::validate_updating_clause(const UpdatingClause& clause) {
  if (const auto* create = clause.as<UpdatingClause::Create>()) {
    validate_pattern(create->parts);
  } else if (const auto* merge = clause.as<UpdatingClause::Merge>()) {
    validate_pattern(std::span(&merge->pattern, 1));
    for (const auto& action : merge->on_match) validate_set_items(action);
    for (const auto& action : merge->on_create) validate_set_items(action);
  } else if (const auto* set = clause.as<UpdatingClause::Set>()) {
    validate_set_items(set->items);
  } else if (const auto* remove = clause.as<UpdatingClause::Remove>()) {
    for (const RemoveItem& item : remove->items) {
      if (const auto* property = item.as<RemoveItem::Property>()) {
        validate_variable(property->variable);
        validate_property_access(property->variable, property->keys);
      } else if (const auto* labels = item.as<RemoveItem::Labels>()) {
        validate_variable(labels->variable);
        check_labels(labels->labels, " in REMOVE");
      }
    }
  } else if (const auto* del = clause.as<UpdatingClause::Delete>()) {
    for (const Expr& expr : del->expressions) validate_expr(expr);
  } else if (const auto* foreach = clause.as<UpdatingClause::Foreach>()) {
    validate_foreach(*foreach);
  }
}

// The list in the current scope; the clauses where the variable is bound afresh, binding
// names that stay inside.
void SemanticValidator::validate_foreach(const UpdatingClause::Foreach& foreach) {
  validate_expr(foreach.list);
  in_scope(Scope::with_local(scope_, foreach.variable), [&] {
    validate_query_part({}, foreach.clauses);
  });
}

void SemanticValidator::validate_pattern(std::span<const PatternPart> parts) {
  for (const PatternPart& part : parts) {
    validate_node_pattern(part.start);
    const NodePattern* left = &part.start;
    for (const PatternStep& step : part.chain) {
      const RelationshipPattern& rel = step.relationship;
      const NodePattern& right = step.node;
      for (const Name& type : rel.rel_types) {
        auto known = schema_.relationships.find(type.value());
        if (known == schema_.relationships.end()) {
          const std::optional<std::string_view> suggestion = rel_type_suggestion(type.value());
          report(diagnostic_code::kUnknownRelationshipType,
                 "Unknown relationship type: :" + std::string(type.text()) + suggestion_suffix(suggestion),
                 type.range(), suggestion);
          continue;
        }
        const RelationshipType& declared = known->second;
        if (const PropertyMap* map = inline_map(rel.properties)) {
          for (const auto& [key, value] : *map)
            if (!declared.properties.contains(key.value()))
              report_unknown_property(
                  key, "Unknown property '" + std::string(key.text()) + "' for relationship type :" + std::string(type.text()),
                  declared.properties);
        }
        if (rel.direction == Direction::Outgoing) {
          check_endpoints(*left, right, declared.endpoints, type.text());
        } else if (rel.direction == Direction::Incoming) {
          check_endpoints(right, *left, declared.endpoints, type.text());
        }
      }
      validate_map_values(rel.properties);
      validate_node_pattern(right);
      left = &right;
    }
  }
}

// A key of the inline map is unknown only when no label of the node that the schema knows
// declares it; it is then reported once per known label.
void SemanticValidator::validate_node_pattern(const NodePattern& node) {
  check_labels(node.labels, "");
  validate_map_values(node.properties);
  const std::span<const Name> labels = fitting_labels(node);
  if (labels.empty()) return;
  const PropertyMap* map = inline_map(node.properties);
  if (map == nullptr) return;
  for (const auto& [key, value] : *map) {
    if (declared_by_any(labels, key.value(), &SemanticValidator::label_properties)) continue;
    for (const Name& label : labels)
      if (const NameSet* declared = label_properties(label.value()))
        report_unknown_property(
            key, "Unknown property '" + std::string(key.text()) + "' for node label :" + std::string(label.text()), *declared);
  }
}

// The values of an inline property map are expressions of the clause: they see every name the
// clause's patterns bind.
void SemanticValidator::validate_map_values(const std::optional<MapOrParam>& properties) {
  if (const PropertyMap* map = inline_map(properties))
    for (const auto& entry : *map) validate_expr(entry.value);
}

void SemanticValidator::check_endpoints(const NodePattern& source, const NodePattern& target,
                                        std::span<const EndpointPair> pairs,
                                        std::string_view rel_type) {
  const std::span<const Name> source_labels = fitting_labels(source);
  const std::span<const Name> target_labels = fitting_labels(target);
  bool source_fits = false;
  for (const EndpointPair& pair : pairs) {
    if (!end_fits(source_labels, pair.source)) continue;
    if (end_fits(target_labels, pair.target)) return;
    source_fits = true;
  }
  if (!source_fits) {
    std::vector<std::string_view> sources;
    for (const EndpointPair& pair : pairs) sources.push_back(pair.source);
    report_endpoint(source, sources, "source", rel_type);
  }
  // The target end is judged against the pairs that fit the source end as written, or against
  // all pairs when none does (that end was reported above, or has only unknown labels).
  std::vector<std::string_view> targets;
  for (const EndpointPair& pair : pairs) {
    if (!source_fits || end_fits(source_labels, pair.source)) targets.push_back(pair.target);
  }
  bool target_fits = std::any_of(targets.begin(), targets.end(), [&](std::string_view target) {
    return end_fits(target_labels, target);
  });
  if (!target_fits) report_endpoint(target, targets, "target", rel_type);
}

void SemanticValidator::report_endpoint(const NodePattern& node,
                                        std::span<const std::string_view> expected,
                                        std::string_view role, std::string_view rel_type) {
  const std::span<const Name> labels = fitting_labels(node);
  bool any_known = std::any_of(labels.begin(), labels.end(),
                               [&](const Name& label) { return label_properties(label.value()) != nullptr; });
  if (!any_known) return;  // the unknown labels are reported by the node check
  std::string message = "Relationship :";
  message += rel_type;
  message += " expects ";
  message += role;
  message += " label ";
  std::vector<std::string> distinct = distinct_labels(expected);
  message += alternatives(distinct);
  message += ", but node has label(s): ";
  message += join_labels(labels);
  report(diagnostic_code::kWrongEndpoint, std::move(message), node.range, std::nullopt,
         std::move(distinct));
}

const NameSet* SemanticValidator::label_properties(std::string_view label) const {
  for (std::size_t i = 0; i < looked_up_count_; ++i)
    if (looked_up_[i].label == label) return looked_up_[i].properties;
  auto known = schema_.nodes.find(label);
  const NameSet* properties = known == schema_.nodes.end() ? nullptr : &known->second;
  if (looked_up_count_ < looked_up_.size()) looked_up_[looked_up_count_++] = {label, properties};
  return properties;
}

const NameSet* SemanticValidator::label_or_type_properties(std::string_view name) const {
  if (const NameSet* properties = label_properties(name)) return properties;
  auto known = schema_.relationships.find(name);
  return known == schema_.relationships.end() ? nullptr : &known->second.properties;
}

bool SemanticValidator::declared_by_any(std::span<const Name> names, std::string_view key,
                                        PropertyLookup lookup) const {
  return std::any_of(names.begin(), names.end(), [&](const Name& name) {
    const NameSet* properties = (this->*lookup)(name.value());
    return properties && properties->contains(key);
  });
}

// Each entry of the variable's binding is looked up as a label, else as a relationship type.
// A key is unknown only when no known entry declares it; it is then reported once per known
// entry, in binding order, each entry's keys in order.
void SemanticValidator::validate_property_access(const Name& variable,
                                                 std::span<const Name> keys) {
  const Binding* binding = scope_.find(variable.value());
  if (binding == nullptr) return;  // unbound variables are the expression walk's business
  for (const Name& entry : *binding) {
    const NameSet* properties = label_or_type_properties(entry.value());
    if (properties == nullptr) continue;
    const char* form = label_properties(entry.value()) ? "' with label :"
                                                        : "' with relationship type :";
    for (const Name& key : keys)
      if (!properties->contains(key.value()) &&
          !declared_by_any(*binding, key.value(), &SemanticValidator::label_or_type_properties))
        report_unknown_property(key,
                                "Unknown property '" + std::string(key.text()) + "' on variable '" +
                                    std::string(variable.text()) + form + std::string(entry.text()),
                                *properties);
  }
}

// ---- Expressions ----

void SemanticValidator::validate_expr(const Expr& expr) {
  if (const auto* variable = expr.as<Variable>()) {
    if (!scope_.contains(variable->name.value())) report_unbound(variable->name);
    return;
  }
  if (const ExistsSubquery* body = subquery_body(expr)) {
    const auto* comprehension = expr.as<PatternComprehension>();
    validate_subquery(*body, comprehension ? comprehension->projection.get() : nullptr);
    return;
  }
  if (const auto* access = expr.as<PropertyAccess>()) {
    if (!access->expression) return;
    if (const auto* base = access->expression->as<Variable>())
      validate_property_access(base->name, std::span(&access->key, 1));
    validate_expr(*access->expression);
    return;
  }
  if (const auto* list = expr.as<ListComprehension>()) {
    if (list->list) validate_expr(*list->list);
    validate_with_local(list->variable, list->predicate.get(), list->projection.get());
    return;
  }
  if (const auto* all = expr.as<QuantifierAll>()) {
    if (all->list) validate_expr(*all->list);
    validate_with_local(all->variable, all->predicate.get(), nullptr);
    return;
  }
  if (const auto* any = expr.as<QuantifierAny>()) {
    if (any->list) validate_expr(*any->list);
    validate_with_local(any->variable, any->predicate.get(), nullptr);
    return;
  }
  if (const auto* none = expr.as<QuantifierNone>()) {
    if (none->list) validate_expr(*none->list);
    validate_with_local(none->variable, none->predicate.get(), nullptr);
    return;
  }
  if (const auto* single = expr.as<QuantifierSingle>()) {
    if (single->list) validate_expr(*single->list);
    validate_with_local(single->variable, single->predicate.get(), nullptr);
    return;
  }
  if (const auto* reduce = expr.as<Reduce>()) {
    validate_reduce(*reduce);
    return;
  }
  if (const auto* has = expr.as<HasLabels>()) validate_label_predicate(*has);
  if (const auto* projection = expr.as<MapProjection>()) validate_map_projection(*projection);
  if (const auto* call = expr.as<FunctionCall>()) check_size_argument(*call);
  // Every other alternative: its sub-expressions, left to right (map literals in map order).
  for_each_subexpression(expr, [this](const Expr& child) { validate_expr(child); });
}

void SemanticValidator::check_size_argument(const FunctionCall& call) {
  if (call.arguments.size() != 1) return;
  const bool is_size = call.name.size() == 4 && builder_text::word_at(call.name, 0, "SIZE");
  if (!is_size) return;  // function names ignore case
  const auto* exists = call.arguments.front().as<Exists>();
  if (!exists || !exists->pattern_predicate) return;
  const auto* pattern = exists->subquery->as<ExistsSubquery::Pattern>();
  if (!pattern || pattern->parts.empty()) return;
  const PatternPart& path = pattern->parts.front();
  SourceRange where{path.start.range.begin,
                    path.chain.empty() ? path.start.range.end : path.chain.back().node.range.end};
  report(diagnostic_code::kSizeOfPattern,
         "size() of a pattern is not allowed; count its matches with COUNT { ... } instead",
         where);
}

void SemanticValidator::report_unbound(const Name& variable) {
  report(diagnostic_code::kUnboundVariable,
         "Variable '" + std::string(variable.text()) + "' is not bound in this scope", variable.range());
}

// The start value and the list in the current scope, the step where the accumulator and the
// variable are bound afresh.
void SemanticValidator::validate_reduce(const Reduce& reduce) {
  if (reduce.initial) validate_expr(*reduce.initial);
  if (reduce.list) validate_expr(*reduce.list);
  const Scope accumulating = Scope::with_local(scope_, reduce.accumulator);
  in_scope(Scope::with_local(accumulating, reduce.variable), [&] {
    if (reduce.expression) validate_expr(*reduce.expression);
  });
}

// The variable and the variables of a map projection must be bound; each .key is checked as
// variable.key is. The values of key: value entries are walked by the caller.
void SemanticValidator::validate_map_projection(const MapProjection& projection) {
  validate_variable(projection.variable);
  for (const MapProjectionItem& item : projection.items) {
    if (item.kind == MapProjectionItem::Kind::Variable) validate_variable(item.name);
    if (item.kind == MapProjectionItem::Kind::Property)
      validate_property_access(projection.variable, std::span(&item.name, 1));
  }
}

// The labels of a label predicate (`n:Person`); its operand is walked by the caller. The
// predicate also tests a relationship's type (`r:KNOWS`), so a name the schema knows as a
// relationship type is no unknown label.
void SemanticValidator::validate_label_predicate(const HasLabels& has) {
  std::vector<Name> unknown_types;
  for (const Name& label : has.labels)
    if (!schema_.has_rel_type(label.value())) unknown_types.push_back(label);
  check_labels(unknown_types, "");
}

// One message per label the schema does not know; `where` names the clause (" in SET") or is
// empty.
void SemanticValidator::check_labels(std::span<const Name> labels, std::string_view where) {
  for (const Name& label : labels) {
    if (label_properties(label.value()) != nullptr) continue;
    const std::optional<std::string_view> suggestion = label_suggestion(label.value());
    report(diagnostic_code::kUnknownLabel,
           "Unknown node label" + std::string(where) + ": :" + std::string(label.text()) +
               suggestion_suffix(suggestion),
           label.range(), suggestion);
  }
}

// Validates `first` and `second` (either may be null) in the comprehension's own scope, where
// `variable` is bound afresh.
void SemanticValidator::validate_with_local(const Name& variable, const Expr* first,
                                            const Expr* second) {
  in_scope(Scope::with_local(scope_, variable), [&] {
    if (first) validate_expr(*first);
    if (second) validate_expr(*second);
  });
}

}  // namespace tessark
