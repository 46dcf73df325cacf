// TEST ONLY: see ast_dump.hpp. Recursive, so only for the small trees of tests.
#include "testing/ast_dump.hpp"

#include <charconv>
#include <initializer_list>
#include <string_view>

namespace tessark::testing {
namespace {

// The separator goes only between items, so an empty range yields "" and a single item yields just
// its printed form.
template <typename Range, typename Print>
std::string join(const Range& items, std::string_view separator, Print print) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += print(item);
  }
  return out;
}

// An empty box prints as "_" so that absent operands still hold their place, as in "Slice(xs, _,
// 3)".
std::string dump_box(const Box<Expr>& expr) { return expr ? dump(*expr) : "_"; }

// `lead` precedes the first part and `separator` every later one, and an empty list yields "" with
// no lead: {"a","b"} with ":" and "|" gives ":a|b".
std::string names(const List<Name>& parts, std::string_view lead,
                  std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += i == 0 ? lead : separator;
    out += std::string(parts[i].text());
  }
  return out;
}

// An absent name becomes "", which `spaced` then drops.
std::string optional_name(const std::optional<Name>& name) { return name ? std::string(name->text()) : ""; }

// Entries print in stored order as "key: value" inside braces; an empty map is "{}".
std::string dump_map(const PropertyMap& map) {
  return "{" + join(map, ", ", [](const auto& entry) {
           return std::string(entry.key.text()) + ": " + dump(entry.value);
         }) + "}";
}

// An absent property spec prints nothing, a map prints in braces, and any other spec is taken to
// be a parameter and printed as "$name".
std::string dump_properties(const std::optional<MapOrParam>& properties) {
  if (!properties) return "";
  if (const auto* map = properties->as<MapOrParam::Map>()) return dump_map(*map);
  return "$" + std::string(properties->as<MapOrParam::Param>()->name);
}

// Joins the non-empty pieces with single blanks.
std::string spaced(std::initializer_list<std::string> pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// |, & and ! as written, every And and Or in brackets: (A&!B)|C is "(A&!B)|C".
std::string dump_label_expression(const LabelExpression& expression) {
  if (const auto* label = expression.as<LabelExpression::Label>()) return std::string(label->name.text());
  if (expression.is<LabelExpression::Wildcard>()) return "%";
  if (const auto* negated = expression.as<LabelExpression::Not>())
    return "!" + dump_label_expression(*negated->operand);
  // Having ruled out label, wildcard and negation, the expression is an And or an Or; one `join`
  // serves both, picking the operator and the operand list from whichever is present.
  const auto* all = expression.as<LabelExpression::And>();
  const auto& operands = all ? all->operands : expression.as<LabelExpression::Or>()->operands;
  return "(" + join(operands, all ? "&" : "|", dump_label_expression) + ")";
}

// A label expression, when present, replaces the plain label list and gets a single leading colon;
// plain labels each get their own colon, as in ":A:B".
std::string dump_labels(const List<Name>& labels,
                        const std::optional<LabelExpression>& expression) {
  return expression ? ":" + dump_label_expression(*expression) : names(labels, ":", ":");
}

// The variable and labels are fused, with properties after one blank: "(n:Person {name: 'x'})"; an
// anonymous, unlabelled node with no properties is "()".
std::string dump_node(const NodePattern& node) {
  return "(" +
         spaced({optional_name(node.variable) + dump_labels(node.labels, node.label_expression),
                 dump_properties(node.properties)}) +
         ")";
}

// An absent bound prints as nothing, so a length can read "*2..", "*..5" or "*..".
std::string dump_bound(const std::optional<std::int64_t>& bound) {
  return bound ? std::to_string(*bound) : "";
}

// Types are joined with "|" and the length is "*min..max"; for example, r, KNOWS|LIKES and 1 to 3
// outgoing give "-[r:KNOWS|LIKES *1..3]->".
std::string dump_relationship(const RelationshipPattern& rel) {
  std::string length =
      rel.length ? "*" + dump_bound(rel.length->min) + ".." + dump_bound(rel.length->max) : "";
  std::string inside = spaced({optional_name(rel.variable) + names(rel.rel_types, ":", "|"), length,
                               dump_properties(rel.properties)});
  std::string body = "-[" + inside + "]-";
  switch (rel.direction) {
    case Direction::Outgoing: return body + ">";
    case Direction::Incoming: return "<" + body;
    case Direction::Undirected: return body;
  }
  // Reached only for a direction value outside the three listed cases.
  return body;
}

// The variable followed by each key with a dot, as in "n.a.b".
std::string dump_property_expr(const PropertyExpr& target) {
  return std::string(target.variable.text()) + names(target.keys, ".", ".");
}

// Tries Property, Replace and Append in turn; anything else is taken to be a label item and
// printed as "n:A:B".
std::string dump_set_item(const SetItem& item) {
  if (const auto* p = item.as<SetItem::Property>()) {
    return dump_property_expr(p->target) + " = " + dump(p->value);
  }
  if (const auto* r = item.as<SetItem::Replace>()) return std::string(r->variable.text()) + " = " + dump(r->value);
  if (const auto* a = item.as<SetItem::Append>()) return std::string(a->variable.text()) + " += " + dump(a->value);
  const auto* l = item.as<SetItem::Labels>();
  return std::string(l->variable.text()) + names(l->labels, ":", ":");
}

std::string dump_set_items(const List<SetItem>& items) {
  return join(items, ", ", dump_set_item);
}

std::string dump_return_item(const ReturnItem& item) {
  return dump(item.expression) + (item.alias ? " AS " + std::string(item.alias->text()) : "");
}

// With a star, "*" stands alone when there are no items and otherwise precedes them, as in "*, a,
// b".
std::string dump_items(bool star, const List<ReturnItem>& items) {
  std::string listed = join(items, ", ", dump_return_item);
  if (!star) return listed;
  return items.empty() ? "*" : "*, " + listed;
}

// Each part carries its own leading blank and they always appear in the order ORDER BY, SKIP,
// LIMIT; with none of them the result is "".
std::string dump_tail(const std::optional<List<SortItem>>& order_by,
                      const std::optional<Expr>& skip, const std::optional<Expr>& limit) {
  std::string out;
  if (order_by) {
    out += " ORDER BY " + join(*order_by, ", ", [](const SortItem& item) {
             return dump(item.expression) + (item.descending ? " DESC" : "");
           });
  }
  if (skip) out += " SKIP " + dump(*skip);
  if (limit) out += " LIMIT " + dump(*limit);
  return out;
}

// `ReturnItems::All` prints "<All>" whatever `star` says; otherwise the listed items are printed
// through `dump_items`.
std::string dump_return(const ReturnClause& clause) {
  std::string items = clause.items.is<ReturnItems::All>()
                          ? "<All>"
                          : dump_items(clause.star, clause.items.as<ReturnItems::Items>()->items);
  return std::string("RETURN ") + (clause.distinct ? "DISTINCT " : "") + items +
         dump_tail(clause.order_by, clause.skip, clause.limit);
}

// WHERE is printed after ORDER BY, SKIP and LIMIT.
std::string dump_with(const WithClause& clause) {
  return std::string("WITH ") + (clause.distinct ? "DISTINCT " : "") +
         dump_items(clause.star, clause.items) +
         dump_tail(clause.order_by, clause.skip, clause.limit) +
         (clause.where_clause ? " WHERE " + dump(*clause.where_clause) : "");
}

// Parentheses are printed even with no arguments; YIELD appears only when there are yield items,
// each as "field AS variable" or, with no field, just the variable.
std::string dump_call(const CallClause& call) {
  std::string out = "CALL " + std::string(call.procedure) + "(" +
                    join(call.arguments, ", ", [](const Expr& e) { return dump(e); }) + ")";
  if (!call.yield_items.empty()) {
    out += " YIELD " + join(call.yield_items, ", ", [](const YieldItem& item) {
             return item.field ? std::string(*item.field) + " AS " + std::string(item.variable.text()) : std::string(item.variable.text());
           });
  }
  return out;
}

// Every reading clause is printed before every updating clause, separated by single blanks, so the
// dump does not show how the two kinds were interleaved.
std::string dump_clauses(const List<ReadingClause>& reading,
                         const List<UpdatingClause>& updating) {
  std::string out;
  for (const auto& clause : reading) out += (out.empty() ? "" : " ") + dump(clause);
  for (const auto& clause : updating) out += (out.empty() ? "" : " ") + dump(clause);
  return out;
}

// The blank before RETURN is printed only when there are preceding clauses.
std::string with_return(std::string clauses, const std::optional<ReturnClause>& clause) {
  if (!clause) return clauses;
  return clauses + (clauses.empty() ? "" : " ") + dump_return(*clause);
}

// `std::to_chars` with no format writes the shortest text that reads back to the same double,
// picking fixed or scientific notation, so 2.0 gives "2" and 1e23 gives "1e+23"; 64 bytes are more
// than any double needs.
std::string dump_float(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}


}  // namespace

// The alternatives' names, in declared order.
constexpr std::string_view kExprNames[] = {
    "IntegerLiteral", "FloatLiteral", "StringLiteral", "BooleanLiteral", "NullLiteral",
    "ListLiteral", "MapLiteral", "Variable", "PropertyAccess", "Subscript", "Slice", "Parameter",
    "Or", "Xor", "And", "Not", "Equal", "NotEqual", "LessThan", "LessThanOrEqual", "GreaterThan",
    "GreaterThanOrEqual", "RegexMatch", "IsNull", "IsNotNull", "In", "StartsWith", "EndsWith",
    "Contains", "Add", "Subtract", "Multiply", "Divide", "Modulo", "Power", "Negate",
    "FunctionCall", "CountStar", "Case", "ListComprehension", "QuantifierAll", "QuantifierAny",
    "QuantifierNone", "QuantifierSingle", "Exists", "HasLabels", "Reduce", "CountSubquery",
    "CollectSubquery", "PatternComprehension", "MapProjection", "Concatenate", "IsType"};
// `dump` picks names by `expr.value.index()`, so this check keeps the table's length equal to the
// number of variant alternatives.
static_assert(std::size(kExprNames) == std::variant_size_v<Expr::Value>);

// One visit over the variant: named alternatives are matched first, then members' shapes group the
// quantifiers and the subquery forms, and the final branch prints binary and unary operators by
// table name. ListComprehension also has `list` and `predicate`, and HasLabels and IsType also
// have `operand`, so they must be tested before the shape checks that would otherwise catch them.
std::string dump(const Expr& expr) {
  return std::visit(
      [&expr](const auto& node) -> std::string {
        using T = std::decay_t<decltype(node)>;
        // Floats are marked with "F" to tell 2.0 ("F2") from 2; strings are wrapped in single
        // quotes with no escaping.
        if constexpr (std::is_same_v<T, IntegerLiteral>) return std::to_string(node.value);
        else if constexpr (std::is_same_v<T, FloatLiteral>) return "F" + dump_float(node.value);
        else if constexpr (std::is_same_v<T, StringLiteral>) return "'" + std::string(node.value) + "'";
        else if constexpr (std::is_same_v<T, BooleanLiteral>) return node.value ? "true" : "false";
        else if constexpr (std::is_same_v<T, NullLiteral>) return "null";
        else if constexpr (std::is_same_v<T, ListLiteral>)
          return "[" + join(node.elements, ", ", [](const Expr& e) { return dump(e); }) + "]";
        else if constexpr (std::is_same_v<T, MapLiteral>) return dump_map(node.entries);
        else if constexpr (std::is_same_v<T, Variable>) return std::string(node.name.text());
        else if constexpr (std::is_same_v<T, PropertyAccess>)
          return "Prop(" + dump_box(node.expression) + ", " + std::string(node.key.text()) + ")";
        else if constexpr (std::is_same_v<T, Subscript>)
          return "Index(" + dump_box(node.expression) + ", " + dump_box(node.index) + ")";
        else if constexpr (std::is_same_v<T, Slice>)
          return "Slice(" + dump_box(node.expression) + ", " + dump_box(node.from) + ", " +
                 dump_box(node.to) + ")";
        else if constexpr (std::is_same_v<T, Parameter>) return "$" + std::string(node.name);
        else if constexpr (std::is_same_v<T, FunctionCall>)
          return "Call(" + std::string(node.name) + (node.distinct ? ", DISTINCT" : "") +
                 join(node.arguments, "", [](const Expr& e) { return ", " + dump(e); }) + ")";
        else if constexpr (std::is_same_v<T, CountStar>) return "CountStar";
        else if constexpr (std::is_same_v<T, Case>)
          return "Case(" + dump_box(node.subject) + ", [" +
                 join(node.alternatives, ", ",
                      [](const CaseAlternative& a) {
                        return dump(a.condition) + " -> " + dump(a.result);
                      }) +
                 "], " + dump_box(node.else_expression) + ")";
        else if constexpr (std::is_same_v<T, ListComprehension>)
          return "ListComp(" + std::string(node.variable.text()) + ", " + dump_box(node.list) + ", " +
                 dump_box(node.predicate) + ", " + dump_box(node.projection) + ")";
        else if constexpr (requires { node.list; node.predicate; })  // the quantifiers
          return std::string(kExprNames[expr.value.index()]) + "(" + std::string(node.variable.text()) + ", " +
                 dump_box(node.list) + ", " + dump_box(node.predicate) + ")";
        else if constexpr (requires { node.subquery; }) {
          // The table gives the alternative's name, and the subquery is either a pattern or a
          // whole query; `template` is required because `node` has a dependent type.
          std::string out = std::string(kExprNames[expr.value.index()]) + "{";
          if (const auto* p = node.subquery->template as<ExistsSubquery::Pattern>())
            out += dump(*p);
          else
            out += dump(*node.subquery->template as<ExistsSubquery::Query>());
          if (node.subquery->where_clause) out += " WHERE " + dump(*node.subquery->where_clause);
          // Only alternatives that also have a `projection` member add "| projection".
          if constexpr (requires { node.projection; }) out += " | " + dump_box(node.projection);
          return out + "}";
        } else if constexpr (std::is_same_v<T, Reduce>) {
          return "Reduce(" + std::string(node.accumulator.text()) + " = " + dump_box(node.initial) + ", " +
                 std::string(node.variable.text()) + " IN " + dump_box(node.list) + " | " +
                 dump_box(node.expression) + ")";
        } else if constexpr (std::is_same_v<T, MapProjection>) {
          // Items print as ".key", ".*", "key: value" or a bare variable, joined inside braces
          // after the variable.
          return std::string(node.variable.text()) + "{" + join(node.items, ", ", [](const MapProjectionItem& item) {
                   switch (item.kind) {
                     case MapProjectionItem::Kind::Property: return "." + std::string(item.name.text());
                     case MapProjectionItem::Kind::AllProperties: return std::string(".*");
                     case MapProjectionItem::Kind::Entry: return std::string(item.name.text()) + ": " + dump_box(item.value);
                     case MapProjectionItem::Kind::Variable: return std::string(item.name.text());
                   }
                   // Reached only for a kind outside the four listed enumerators.
                   return std::string();
                 }) + "}";
        } else if constexpr (std::is_same_v<T, IsType>) {
          return std::string(node.negated ? "IsNotType(" : "IsType(") + dump_box(node.operand) +
                 ", " + std::string(node.type) + ")";
        } else if constexpr (std::is_same_v<T, HasLabels>) {
          // With a label expression, one ", :expr" follows the operand; otherwise each plain label
          // follows as ", :L", as in "HasLabels(n, :A, :B)".
          std::string out = "HasLabels(" + dump_box(node.operand);
          if (node.expression) out += ", " + dump_labels(node.labels, node.expression);
          for (const Name& label : node.labels)
            if (!node.expression) out += ", :" + std::string(label.text());
          return out + ")";
        } else {
          // Alternatives with a `left` member print as two operands, all others as one `operand`.
          std::string name(kExprNames[expr.value.index()]);
          if constexpr (requires { node.left; })
            return name + "(" + dump_box(node.left) + ", " + dump_box(node.right) + ")";
          else
            return name + "(" + dump_box(node.operand) + ")";
        }
      },
      expr.value);
}

// The start node is followed by relationship and node for each step; the search kind wraps the
// whole path, and a path variable is put before it as "p = ".
std::string dump(const PatternPart& part) {
  std::string path = dump_node(part.start);
  for (const PatternStep& step : part.chain) {
    path += dump_relationship(step.relationship) + dump_node(step.node);
  }
  if (part.search == PathSearch::Shortest) path = "shortestPath(" + path + ")";
  if (part.search == PathSearch::AllShortest) path = "allShortestPaths(" + path + ")";
  return (part.variable ? std::string(part.variable->text()) + " = " : "") + path;
}

std::string dump(const Pattern& pattern) {
  return join(pattern.parts, ", ", [](const PatternPart& part) { return dump(part); });
}

// `kKinds` is indexed by the enumerator value and the `<= PointIndex` test picks the first four
// kinds, so both depend on `Hint::Kind` being declared in the table's order. Each hint carries its
// own leading blank, so hints are joined with "".
std::string dump_hint(const Hint& hint) {
  static constexpr const char* kKinds[] = {"INDEX", "TEXT INDEX", "RANGE INDEX", "POINT INDEX",
                                           "JOIN ON", "SCAN"};
  std::string out = std::string(" USING ") + kKinds[static_cast<int>(hint.kind)] +
                    (hint.seek ? " SEEK " : " ") + names(hint.variables, "", ", ");
  if (hint.label) out += ":" + std::string(hint.label->text());
  if (hint.kind <= Hint::Kind::PointIndex) out += "(" + names(hint.properties, "", ", ") + ")";
  return out;
}

// The clause kinds are tried in turn: MATCH, LOAD CSV, UNWIND and CALL subqueries; anything else
// is taken to be a procedure call.
std::string dump(const ReadingClause& clause) {
  if (const auto* match = clause.as<ReadingClause::Match>()) {
    return std::string(match->optional ? "OPTIONAL " : "") + "MATCH " + dump(match->pattern) +
           join(match->hints, "", dump_hint) +
           (match->where_clause ? " WHERE " + dump(*match->where_clause) : "");
  }
  if (const auto* load = clause.as<ReadingClause::LoadCsv>()) {
    return std::string("LOAD CSV ") + (load->with_headers ? "WITH HEADERS " : "") + "FROM " +
           dump(load->source) + " AS " + std::string(load->variable.text()) +
           (load->field_terminator ? " FIELDTERMINATOR '" + std::string(*load->field_terminator) + "'" : "");
  }
  if (const auto* unwind = clause.as<ReadingClause::Unwind>()) {
    return "UNWIND " + dump(unwind->expression) + " AS " + std::string(unwind->variable.text());
  }
  // `import_all` prints "(*) ", a present import list prints "(a, b) " (or "() " when empty), and
  // no imports print nothing.
  if (const auto* subquery = clause.as<ReadingClause::Subquery>()) {
    std::string imports;
    if (subquery->import_all) imports = "(*) ";
    else if (subquery->imports)
      imports = "(" + join(*subquery->imports, ", ", [](const Name& n) { return std::string(n.text()); }) + ") ";
    std::string out = "CALL " + imports + "{" + dump(*subquery->query) + "}";
    if (const auto& batches = subquery->in_transactions) {
      out += " IN TRANSACTIONS";
      if (batches->rows) out += " OF " + dump(*batches->rows) + " ROWS";
      if (!batches->on_error.empty()) out += " ON ERROR " + std::string(batches->on_error);
    }
    return out;
  }
  return dump_call(*clause.as<ReadingClause::Call>());
}

// For MERGE, every ON MATCH group is printed before every ON CREATE group, whatever order they
// were written in.
std::string dump(const UpdatingClause& clause) {
  if (const auto* create = clause.as<UpdatingClause::Create>()) return "CREATE " + dump(*create);
  if (const auto* merge = clause.as<UpdatingClause::Merge>()) {
    std::string out = "MERGE " + dump(merge->pattern);
    for (const auto& items : merge->on_match) out += " ON MATCH SET " + dump_set_items(items);
    for (const auto& items : merge->on_create) out += " ON CREATE SET " + dump_set_items(items);
    return out;
  }
  if (const auto* set = clause.as<UpdatingClause::Set>()) return "SET " + dump_set_items(set->items);
  if (const auto* remove = clause.as<UpdatingClause::Remove>()) {
    return "REMOVE " + join(remove->items, ", ", [](const RemoveItem& item) {
             if (const auto* labels = item.as<RemoveItem::Labels>()) {
               return std::string(labels->variable.text()) + names(labels->labels, ":", ":");
             }
             return dump_property_expr(*item.as<RemoveItem::Property>());
           });
  }
  // The nested updating clauses are joined by single blanks inside the parentheses.
  if (const auto* foreach = clause.as<UpdatingClause::Foreach>()) {
    return "FOREACH (" + std::string(foreach->variable.text()) + " IN " + dump(foreach->list) + " | " +
           join(foreach->clauses, " ", [](const UpdatingClause& c) { return dump(c); }) + ")";
  }
  // The remaining kind is taken to be DELETE.
  const auto* deleted = clause.as<UpdatingClause::Delete>();
  return std::string(deleted->detach ? "DETACH " : "") + "DELETE " +
         join(deleted->expressions, ", ", [](const Expr& e) { return dump(e); });
}

// A multi-part query prints each stage as its clauses, its WITH and " | ", then the final part, as
// in "Multi[MATCH (n) WITH n | RETURN n]".
std::string dump(const SingleQuery& query) {
  if (const auto* single = query.as<SingleQuery::SinglePart>()) {
    return "Single[" +
           with_return(dump_clauses(single->reading_clauses, single->updating_clauses),
                       single->return_clause) +
           "]";
  }
  const auto* multi = query.as<SingleQuery::MultiPart>();
  std::string out = "Multi[";
  for (const QueryStage& stage : multi->parts) {
    std::string clauses = dump_clauses(stage.reading_clauses, stage.updating_clauses);
    out += clauses + (clauses.empty() ? "" : " ") + dump_with(stage.with_clause) + " | ";
  }
  return out +
         with_return(dump_clauses(multi->reading_clauses, multi->updating_clauses),
                     multi->return_clause) +
         "]";
}

// Each union part is printed after " UNION " or " UNION ALL ".
std::string dump(const RegularQuery& query) {
  std::string out = dump(query.first);
  for (const UnionPart& part : query.unions) {
    out += part.all ? " UNION ALL " : " UNION ";
    out += dump(part.query);
  }
  return out;
}

// EXPLAIN and PROFILE become a text prefix; a standalone call is wrapped as "StandaloneCall[...]".
std::string dump(const CypherQuery& query) {
  const char* prefix = query.prefix == CypherQuery::Prefix::Explain   ? "EXPLAIN "
                       : query.prefix == CypherQuery::Prefix::Profile ? "PROFILE "
                                                                      : "";
  if (const auto* regular = query.as<CypherQuery::Regular>()) return prefix + dump(*regular);
  return "StandaloneCall[" + dump_call(*query.as<CypherQuery::StandaloneCall>()) + "]";
}

}  // namespace tessark::testing
