// Tree builder, query and clause levels: the parse entry, queries, projections, reading and
// updating clauses, and patterns. Expressions are built in builder_expr.cpp.
#include "parser/builder.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "parser/builder_text.hpp"
#include "parser/grammar.hpp"

// Functions marked with this keep their own stack frame instead of being folded into a caller, so
// a large local in one clause builder does not enlarge the frame of every builder on a deeply
// recursive path through it.
#define NOINLINE [[gnu::noinline]]

namespace tessark {
namespace {

using namespace builder_text;

// Looks only at the direct inner matches of `match`, in order, and returns the first whose rule is
// `rule`; absent when none has it.
std::optional<Match> first_inner_of(Match match, Rule rule) {
  for (Match m : match.inner()) {
    if (m.rule() == rule) return m;
  }
  return std::nullopt;
}

// True when `word` follows the clause's leading keyword `lead`, before the inner match `before`
// (or the end of the clause when there is none): UNION ALL, WITH DISTINCT, ON MATCH.
bool flag_after_lead(Match clause, std::string_view lead, std::string_view word,
                     std::optional<Match> before) {
  std::string_view text = clause.text();
  // The search stops at the start of `before` within the clause text, so a matching word inside
  // that inner match is not counted; in "UNION ALL MATCH ..." it runs from the end of UNION up to
  // the single query.
  std::size_t limit = before ? start_in(clause, *before) : text.size();
  return keyword_after(text, past_keyword(text, lead), word, limit);
}

// ---- Patterns ----

// A decimal signed 64-bit integer, optional sign, nothing else; absent otherwise.
std::optional<std::int64_t> read_range_bound(std::string_view piece) {
  // Spaces around the number are allowed, so " 12 " reads as 12.
  piece = trim_space(piece);
  // std::from_chars rejects a leading '+', so it is stripped here; a digit must follow it, which
  // keeps "+-3" from being read as -3 through the '-' that from_chars does accept.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 10);
  // Fails on an empty piece, on a value outside int64 (result_out_of_range) and on trailing
  // characters: "12a" stops at 'a' and is absent.
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Reads the bounds of a variable-length relationship from its range text: any leading '*' are
// dropped and the rest is split at the first "..".
LengthRange read_length_range(std::string_view text) {
  while (!text.empty() && text.front() == '*') text.remove_prefix(1);
  text = trim_space(text);
  LengthRange range;
  // A bare "*" leaves the range default-constructed, with neither bound read.
  if (text.empty()) return range;
  std::size_t dots = text.find("..");
  if (dots == std::string_view::npos) {
    // With no "..", the single number is both bounds: "*3" gives min 3 and max 3.
    range.min = range.max = read_range_bound(text);
    return range;
  }
  // Either side may be empty and then reads as absent: "*2..5" gives 2 and 5, "*..5" no min and 5,
  // "*2.." 2 and no max.
  range.min = read_range_bound(text.substr(0, dots));
  std::string_view rest = text.substr(dots + 2);
  // Only the text up to any further ".." is read as the maximum, so "1..2..3" gives a max of 2.
  range.max = read_range_bound(rest.substr(0, rest.find("..")));
  return range;
}

// Collects name_of for each direct inner match with rule `rule`, in text order; matches with other
// rules are skipped.
List<Name> names_of(Match match, Rule rule) {
  List<Name> out;
  for (Match m : match.inner()) {
    if (m.rule() == rule) out.push_back(name_of(m));
  }
  return out;
}

// Wraps one alternative (Label, Wildcard, Not, And or Or) into a LabelExpression.
template <typename Alternative>
LabelExpression label_expression(Alternative alternative) {
  LabelExpression built;
  built.value = std::move(alternative);
  return built;
}

LabelExpression conjunction(List<LabelExpression> operands) {
  // A single operand is returned as it is, so ":A" stays a Label rather than an And of one.
  if (operands.size() == 1) return std::move(operands.front());
  return label_expression(LabelExpression::And{std::move(operands)});
}

// The terms of node_labels or a label_group (its inner matches) joined by the operators and
// negations written between them, read from the text: & and : bind tighter than |, and ! than
// both. Appends each label named to `names`.
Result<LabelExpression> build_label_terms(Match terms, List<Name>& names) {
  std::string_view text = terms.text();
  // Takes the first non-trivia character to be the ":" of node_labels or the "(" of a label_group,
  // and starts reading operators just after it.
  std::size_t pos = skip_trivia(text, 0) + 1;  // past the leading ":" or "("
  List<LabelExpression> alternatives;
  List<LabelExpression> conjuncts;
  bool first = true;
  // Worked example for ":A&B|C": A and B collect into one conjunction; at the "|" before C that
  // conjunction closes as And(A, B) and C starts a new one, giving Or(And(A, B), C).
  for (Match term : terms.inner()) {
    const std::size_t start = start_in(terms, term);
    pos = skip_trivia(text, pos);
    // Only one character is consumed as the operator; for "|:" the ":" is left for the negation
    // scan below, which steps over it.
    if (!first) {  // the operator before the term: |, |:, & or :
      // Comparing with `start` makes sure the "|" lies between the previous term and this one
      // rather than at the term itself.
      if (pos < start && text[pos] == '|') {
        alternatives.push_back(conjunction(std::move(conjuncts)));
        conjuncts.clear();
      }
      ++pos;
    }
    first = false;
    std::size_t negations = 0;
    // Counts each "!" between the operator and the term, skipping trivia between them; "!!A"
    // counts two.
    for (pos = skip_trivia(text, pos); pos < start; pos = skip_trivia(text, pos + 1)) {
      if (text[pos] == '!') ++negations;  // anything else is the ":" of "|:"
    }
    LabelExpression built;
    switch (term.rule()) {
      case Rule::label_name:
        // The name is recorded in `names` too, including names from nested groups, since the same
        // list is passed down the recursion.
        names.push_back(name_of(term));
        built.value = LabelExpression::Label{names.back()};
        break;
      case Rule::label_wildcard: built.value = LabelExpression::Wildcard{}; break;
      case Rule::label_group: {
        TRY_ASSIGN(built, build_label_terms(term, names));
        break;
      }
      default: return fail("Unexpected rule in labels: ", term);
    }
    // Each "!" wraps the term once more, so "!!A" becomes Not(Not(A)).
    for (; negations > 0; --negations)
      built = label_expression(LabelExpression::Not{box<LabelExpression>(std::move(built))});
    conjuncts.push_back(std::move(built));
    // The next operator is looked for just past this term's end.
    pos = end_in(terms, term);
  }
  // Reached when the match had no inner term at all.
  if (conjuncts.empty()) return fail("Labels without a label");
  if (alternatives.empty()) return conjunction(std::move(conjuncts));
  alternatives.push_back(conjunction(std::move(conjuncts)));
  return label_expression(LabelExpression::Or{std::move(alternatives)});
}

// Every label must apply: one label, or an And of labels.
bool all_labels_apply(const LabelExpression& expression) {
  // A Label alone, or an And whose every operand is a Label (":A:B"), means all labels must apply;
  // Or, Not, Wildcard or a nested group make it false.
  if (expression.is<LabelExpression::Label>()) return true;
  const auto* all = expression.as<LabelExpression::And>();
  return all && std::all_of(all->operands.begin(), all->operands.end(),
                            [](const LabelExpression& operand) {
                              return operand.is<LabelExpression::Label>();
                            });
}

// The labels of SET n:A:B and REMOVE n:A, where a label expression is not allowed.
Result<List<Name>> build_label_list(Match node_labels) {
  // Only plain label lists pass: build_node_labels keeps an expression just when it is more than
  // labels that all apply, so ":A|B" fails here and ":A:B" yields [A, B].
  TRY_ASSIGN(NodeLabels labels, build_node_labels(node_labels));
  if (labels.expression)
    return fail("Invalid input '" + std::string(node_labels.text()) +
                "': SET and REMOVE take labels as :A:B, not a label expression");
  return std::move(labels.names);
}


// ---- Clause parts ----

// The words written in `text` before `limit`, upper case (trivia and other characters skipped).
std::vector<std::string> words_before(std::string_view text, std::size_t limit) {
  // Collects runs of letters before `limit`, upper-cased; a run is cut at `limit`, and digits,
  // underscores and punctuation end a run and are skipped one at a time.
  std::vector<std::string> words;
  for (std::size_t pos = skip_trivia(text, 0); pos < limit; pos = skip_trivia(text, pos)) {
    std::size_t end = pos;
    while (end < limit && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    // Not a letter: step over this single character.
    if (end == pos) {
      ++pos;
      continue;
    }
    words.push_back(upper(text.substr(pos, end - pos)));
    pos = end;
  }
  return words;
}

// The kind from the words before the first name, the names from the inner matches.
Hint build_hint(Match hint) {
  Hint built;
  // Worked example: for "USING TEXT INDEX n:Person(name)" the words before the variable are USING,
  // TEXT, INDEX, and the kind is taken from the second one, TEXT.
  std::vector<Match> parts = hint.inner_list();
  const std::vector<std::string> words =
      words_before(hint.text(), parts.empty() ? hint.text().size() : start_in(hint, parts[0]));
  // With fewer than two words the kind is empty and none of the tests below match, so Hint keeps
  // its default kind; a second word such as INDEX does the same.
  const std::string kind = words.size() > 1 ? words[1] : "";
  if (kind == "JOIN") built.kind = Hint::Kind::Join;
  if (kind == "SCAN") built.kind = Hint::Kind::Scan;
  if (kind == "TEXT") built.kind = Hint::Kind::TextIndex;
  if (kind == "RANGE") built.kind = Hint::Kind::RangeIndex;
  if (kind == "POINT") built.kind = Hint::Kind::PointIndex;
  // SEEK counts only as the last word before the first name.
  built.seek = !words.empty() && words.back() == "SEEK";
  for (Match m : parts) {
    // Variables and property keys accumulate in order; when several label names appear, the last
    // one is kept.
    if (m.rule() == Rule::variable) built.variables.push_back(name_of(m));
    if (m.rule() == Rule::label_name) built.label = name_of(m);
    if (m.rule() == Rule::property_key_name) built.properties.push_back(name_of(m));
  }
  return built;
}

// The batch size from the inner expression, the error action from the last word.
NOINLINE Result<InTransactions> build_in_transactions(Match in_transactions) {
  InTransactions built;
  // Each expression inner match is built into rows; with several, the last one is kept.
  for (Match m : in_transactions.inner()) {
    if (m.rule() != Rule::expression) continue;
    TRY_ASSIGN(built.rows, build_expression(m));
  }
  // The action is read as a suffix of the upper-cased text, so "ON ERROR continue" gives CONTINUE;
  // with no match on_error keeps its default.
  const std::string text = upper(in_transactions.text());
  for (std::string_view action : {"CONTINUE", "BREAK", "FAIL"})
    if (text.ends_with(action)) built.on_error = action;
  return built;
}

// The imports, the body (built in this frame, away from the clause builders' recursion) and
// the IN TRANSACTIONS part of CALL { ... }.
NOINLINE Result<ReadingClause::Subquery> build_call_subquery(Match call) {
  std::string_view text = call.text();
  // Looks at the first non-trivia character after the CALL keyword to tell "CALL (...) { }" from
  // "CALL { }".
  std::size_t after_call = skip_trivia(text, past_keyword(text, "CALL"));
  ReadingClause::Subquery subquery;
  if (after_call < text.size() && text[after_call] == '(') {
    // A parenthesised import list engages `imports` even when empty, so "CALL () { }" differs from
    // "CALL { }", which leaves imports absent.
    subquery.imports.emplace();
    // "CALL (*)" sets import_all; the bounds check guards the index when the text ends right after
    // the parenthesis.
    subquery.import_all = skip_trivia(text, after_call + 1) < text.size() &&
                          text[skip_trivia(text, after_call + 1)] == '*';
  }
  for (Match m : call.inner()) {
    // Variables count as imports only once a parenthesised list has been seen.
    if (m.rule() == Rule::variable && subquery.imports) {
      subquery.imports->push_back(name_of(m));
    } else if (m.rule() == Rule::regular_query) {
      TRY_ASSIGN(RegularQuery query, build_regular_query(m));
      subquery.query = box<RegularQuery>(std::move(query));
    } else if (m.rule() == Rule::in_transactions) {
      TRY_ASSIGN(subquery.in_transactions, build_in_transactions(m));
    }
  }
  // A CALL with no regular_query inner match fails instead of returning an empty body.
  if (!subquery.query) return fail("CALL missing its subquery");
  return subquery;
}

NOINLINE Result<ReadingClause::LoadCsv> build_load_csv(Match load) {
  // Inner matches are read by position: the source expression, then the row variable, then an
  // optional field terminator literal.
  std::vector<Match> parts = load.inner_list();
  if (parts.size() < 2) return fail("Malformed LOAD CSV");
  std::string_view text = load.text();
  const std::size_t after_load = past_keyword(text, "LOAD");
  // Adds the three characters of the CSV keyword to the first non-trivia position after LOAD, so
  // the WITH search starts past "LOAD CSV".
  const std::size_t after_csv = skip_trivia(text, after_load) + 3;
  TRY_ASSIGN(Expr source, build_expression(parts[0]));
  // WITH HEADERS is detected by the word WITH between CSV and the source expression, as in "LOAD
  // CSV WITH HEADERS FROM $url AS row".
  ReadingClause::LoadCsv built{std::move(source), name_of(parts[1]),
                               keyword_after(text, after_csv, "WITH", start_in(load, parts[0])),
                               std::nullopt};
  // The terminator's literal text is decoded by string_literal_value, as for the ';' in
  // FIELDTERMINATOR ';'.
  if (parts.size() > 2) built.field_terminator = string_literal_value(parts[2].text());
  return built;
}

Result<RelationshipPattern> build_relationship_pattern(Match relationship) {
  RelationshipPattern rel;
  // Direction comes from the arrow heads at the ends of the text: "<-[r]-" is Incoming, "-[r]->"
  // Outgoing, "-[r]-" Undirected; a leading "<" is checked first.
  std::string_view text = relationship.text();
  rel.direction = !text.empty() && text.front() == '<'  ? Direction::Incoming
                  : !text.empty() && text.back() == '>' ? Direction::Outgoing
                                                        : Direction::Undirected;
  for (Match m : relationship.inner()) {
    switch (m.rule()) {
      case Rule::variable: rel.variable = name_of(m); break;
      case Rule::rel_types: rel.rel_types = names_of(m, Rule::rel_type_name); break;
      // The range text, such as "*1..3", is parsed by read_length_range; with no range_literal,
      // length is left as constructed.
      case Rule::range_literal: rel.length = read_length_range(m.text()); break;
      case Rule::properties: {
        TRY_ASSIGN(rel.properties, build_properties(m));
        break;
      }
      // Other inner rules carry nothing this builder reads.
      default: break;
    }
  }
  return rel;
}

// One pattern element: the start node and the relationship-node steps that follow it, in text
// order.
struct Path {
  NodePattern start;
  List<PatternStep> chain;
};

Result<Path> build_pattern_element(Match element) {
  // The first inner match is taken as the start node.
  std::optional<Match> first = first_inner(element);
  if (!first) return fail("Pattern element missing node");
  Path path;
  TRY_ASSIGN(path.start, build_node_pattern(*first));
  std::optional<RelationshipPattern> pending;
  bool past_first = false;
  // The rest is read pairwise: a relationship is held in `pending` until the next node, and each
  // step is that relationship with the node after it; "(a)-[r]->(b)<-[s]-(c)" gives start a and
  // steps (r, b) and (s, c).
  for (Match m : element.inner()) {
    if (!past_first) {
      past_first = true;
      continue;
    }
    if (m.rule() == Rule::relationship_pattern) {
      TRY_ASSIGN(pending, build_relationship_pattern(m));
    } else if (m.rule() == Rule::node_pattern) {
      TRY_ASSIGN(NodePattern node, build_node_pattern(m));
      // A node extends the chain only when a relationship precedes it.
      if (pending) {
        path.chain.push_back(PatternStep{std::move(*pending), std::move(node)});
        pending.reset();
      }
    }
  }
  return path;
}

// ---- Clauses ----

Result<List<RemoveItem>> build_remove_items(Match remove_clause) {
  // Each remove_item is either a property expression ("REMOVE n.prop") or a variable with its
  // labels ("REMOVE n:A:B").
  List<RemoveItem> items;
  for (Match item : remove_clause.inner()) {
    if (item.rule() != Rule::remove_item) continue;
    std::vector<Match> parts = item.inner_list();
    if (parts.empty()) return fail("Empty remove_item");
    RemoveItem built;
    if (parts[0].rule() == Rule::property_expression) {
      TRY_ASSIGN(PropertyExpr target, build_property_expression(parts[0]));
      built.value = std::move(target);
    } else if (parts[0].rule() == Rule::variable) {
      // The label list starts empty and is filled only when node_labels follows the variable.
      RemoveItem::Labels labels{name_of(parts[0]), {}};
      if (parts.size() > 1 && parts[1].rule() == Rule::node_labels) {
        TRY_ASSIGN(labels.labels, build_label_list(parts[1]));
      }
      built.value = std::move(labels);
    } else {
      return fail("Unknown REMOVE item");
    }
    items.push_back(std::move(built));
  }
  return items;
}

Result<SetItem> build_set_item(Match item) {
  // Worked example: "n += {a: 1}" has "+=" right after the variable and before the map, so it
  // becomes Append; "n = {a: 1}" falls through to Replace.
  std::vector<Match> parts = item.inner_list();
  SetItem built;
  if (parts.size() >= 2) {
    std::string_view text = item.text();
    std::size_t pos = skip_trivia(text, end_in(item, parts[0]));
    // "+=" must be the first non-trivia text after the first part and end no later than the second
    // part starts, so a "+=" inside the value is not taken as the operator.
    if (text.compare(pos, 2, "+=") == 0 && pos + 2 <= start_in(item, parts[1])) {
      TRY_ASSIGN(Expr value, build_expression(parts[1]));
      built.value = SetItem::Append{name_of(parts[0]), std::move(value)};
      return built;
    }
  }
  // Every other form needs both a target and a value.
  if (parts.size() < 2) return fail("Invalid SET item");
  if (parts[0].rule() == Rule::property_expression) {
    TRY_ASSIGN(PropertyExpr target, build_property_expression(parts[0]));
    TRY_ASSIGN(Expr value, build_expression(parts[1]));
    built.value = SetItem::Property{std::move(target), std::move(value)};
  } else if (parts[0].rule() == Rule::variable) {
    Name variable = name_of(parts[0]);
    // "SET n:A:B" has node_labels as its second part; any other second part is the value of "SET n
    // = ...".
    if (parts[1].rule() == Rule::node_labels) {
      TRY_ASSIGN(List<Name> labels, build_label_list(parts[1]));
      built.value = SetItem::Labels{std::move(variable), std::move(labels)};
    } else {
      TRY_ASSIGN(Expr value, build_expression(parts[1]));
      built.value = SetItem::Replace{std::move(variable), std::move(value)};
    }
  } else {
    return fail("Unknown SET item");
  }
  return built;
}

NOINLINE Result<UpdatingClause::Merge> build_merge_clause(Match merge) {
  // The pattern is held as optional while scanning so that a MERGE without a pattern_part is
  // reported after the loop.
  std::optional<PatternPart> pattern;
  UpdatingClause::Merge built;
  for (Match m : merge.inner()) {
    if (m.rule() == Rule::pattern_part) {
      TRY_ASSIGN(pattern, build_pattern_part(m));
    } else if (m.rule() == Rule::on_match_or_create) {
      // ON MATCH or ON CREATE is decided by whether the word MATCH follows ON before the first
      // set_clause; anything else counts as ON CREATE.
      bool on_match = flag_after_lead(m, "ON", "MATCH", first_inner_of(m, Rule::set_clause));
      // Each set_clause adds one list of items to its action, so "MERGE (n) ON CREATE SET n.a = 1
      // ON MATCH SET n.b = 2" gives on_create [[n.a = 1]] and on_match [[n.b = 2]].
      for (Match set : m.inner()) {
        if (set.rule() != Rule::set_clause) continue;
        TRY_ASSIGN(List<SetItem> items, build_set_clause(set));
        (on_match ? built.on_match : built.on_create).push_back(std::move(items));
      }
    }
  }
  if (!pattern) return fail("MERGE missing pattern_part");
  built.pattern = std::move(*pattern);
  return built;
}

// ---- Projections ----

NOINLINE Result<WithClause> build_with_clause(Match with) {
  WithClause built;
  // DISTINCT is recognised only between WITH and the return body.
  built.distinct = flag_after_lead(with, "WITH", "DISTINCT", first_inner_of(with, Rule::return_body));
  for (Match m : with.inner()) {
    // The projection parts of the return body are copied field by field onto the WITH clause.
    if (m.rule() == Rule::return_body) {
      TRY_ASSIGN(ReturnBody body, build_return_body(m));
      built.star = body.star;
      built.items = std::move(body.items);
      built.order_by = std::move(body.order_by);
      built.skip = std::move(body.skip);
      built.limit = std::move(body.limit);
    } else if (m.rule() == Rule::where_clause) {
      std::optional<Match> condition = first_inner(m);
      if (!condition) return fail("WHERE missing expr");
      TRY_ASSIGN(built.where_clause, build_expression(*condition));
    }
  }
  return built;
}

Result<ReturnItem> build_return_item(Match item) {
  // The expression is the first inner match and the alias the first variable after it; in "n.name
  // AS name" the n sits inside the expression match, so only the trailing name becomes the alias.
  std::optional<Match> first = first_inner(item);
  if (!first) return fail("Return item missing expr");
  TRY_ASSIGN(Expr expression, build_expression(*first));
  ReturnItem built{std::move(expression), std::nullopt};
  bool past_first = false;
  for (Match m : item.inner()) {
    if (past_first && m.rule() == Rule::variable) {
      built.alias = name_of(m);
      break;
    }
    past_first = true;
  }
  return built;
}

// Builds the clause list entries of one query part into `reading` and `updating`; returns
// true when the match was one of the two clause kinds.
NOINLINE Result<bool> add_clause(Match m, List<ReadingClause>& reading,
                        List<UpdatingClause>& updating) {
  // Reading and updating clauses are appended in the order written, each to its own list; any
  // other rule returns false so the caller can handle it.
  if (m.rule() == Rule::reading_clause) {
    TRY_ASSIGN(ReadingClause clause, build_reading_clause(m));
    reading.push_back(std::move(clause));
    return true;
  }
  if (m.rule() == Rule::updating_clause) {
    TRY_ASSIGN(UpdatingClause clause, build_updating_clause(m));
    updating.push_back(std::move(clause));
    return true;
  }
  return false;
}

NOINLINE Result<SingleQuery::SinglePart> build_single_part(Match part) {
  SingleQuery::SinglePart built;
  for (Match m : part.inner()) {
    // A return_clause is built only from a match that was neither clause kind.
    TRY_ASSIGN(bool added, add_clause(m, built.reading_clauses, built.updating_clauses));
    if (!added && m.rule() == Rule::return_clause) {
      TRY_ASSIGN(built.return_clause, build_return_clause(m));
    }
  }
  return built;
}

NOINLINE Result<MultiPartQuery> build_multi_part(Match part) {
  // Clauses accumulate until each WITH, which closes them into one QueryStage; "MATCH (a) WITH a
  // MATCH (b) RETURN b" gives one stage of MATCH (a) with WITH a, and leaves MATCH (b) and the
  // return in the final lists.
  MultiPartQuery built;
  for (Match m : part.inner()) {
    TRY_ASSIGN(bool added, add_clause(m, built.reading_clauses, built.updating_clauses));
    if (added) continue;
    if (m.rule() == Rule::return_clause) {
      TRY_ASSIGN(built.return_clause, build_return_clause(m));
    } else if (m.rule() == Rule::with_clause) {
      TRY_ASSIGN(WithClause with, build_with_clause(m));
      built.parts.push_back(QueryStage{std::move(built.reading_clauses),
                                       std::move(built.updating_clauses), std::move(with)});
      // The lists are cleared after the move so the next stage starts empty whatever state the
      // move left them in.
      built.reading_clauses.clear();
      built.updating_clauses.clear();
    }
  }
  return built;
}

}  // namespace

// ---- Queries ----

Result<CypherQuery> parse(std::string_view text, ParseFailure* failure) {
  // The text is copied into a shared string and parsed from that copy, which is then kept in
  // query.text so it lives as long as the query.
  auto kept = std::make_shared<const std::string>(text);
  TRY_ASSIGN(CypherQuery query, parse_in_place(*kept, failure));
  query.text = std::move(kept);
  return query;
}

Result<CypherQuery> parse_in_place(std::string_view text, ParseFailure* failure) {
  // Parses from the cypher rule; failure details, if any, go to `failure`.
  TRY_ASSIGN(MatchTree tree, CypherParser::parse(Rule::cypher, text, failure));
  auto top = tree.top();
  if (top.empty()) return fail("No parse result");
  // The Scope object is live from here to the end of the function, so the whole build runs under
  // it; the arena is then kept in query.arena alongside the query.
  auto arena = Arena::make_shared();
  Arena::Scope filling(*arena);
  Result<CypherQuery> built = build_query(*top.begin());
  // recycle runs before the build result is unwrapped, so the tree is passed back whether or not
  // the build failed.
  CypherParser::recycle(std::move(tree));
  TRY_ASSIGN(CypherQuery query, std::move(built));
  query.arena = std::move(arena);
  // Each expression level below the top one writes at least one byte of its own (an operator,
  // a bracket, a keyword), so a text this short cannot nest too deeply: the walk is skipped.
  const bool may_be_too_deep = text.size() >= kMaxExpressionDepth;
  // Only nesting deeper than kMaxExpressionDepth fails; over_limit is set only when the caller
  // passed a failure record.
  if (may_be_too_deep && query_expression_depth(query) > kMaxExpressionDepth) {
    if (failure != nullptr) failure->over_limit = true;
    return fail("Expression nested too deeply (more than " + std::to_string(kMaxExpressionDepth) +
                " levels)");
  }
  return query;
}

Result<CypherQuery> build_query(Match cypher) {
  // The cypher match must hold a statement, and the statement a body.
  std::optional<Match> statement = first_inner(cypher);
  if (!statement) return fail("Empty query");
  if (statement->rule() != Rule::statement) return fail("Expected statement, got ", *statement);
  std::optional<Match> body = first_inner(*statement);
  if (!body) return fail("Empty statement");
  CypherQuery query;
  // EXPLAIN or PROFILE is recognised as the first word of the whole text; with neither, prefix
  // keeps its default.
  const std::size_t lead = skip_trivia(cypher.text(), 0);
  if (word_at(cypher.text(), lead, "EXPLAIN")) query.prefix = CypherQuery::Prefix::Explain;
  if (word_at(cypher.text(), lead, "PROFILE")) query.prefix = CypherQuery::Prefix::Profile;
  // A statement body is either a standalone CALL or a regular query; anything else fails.
  if (body->rule() == Rule::standalone_call) {
    TRY_ASSIGN(CallClause call, build_call_clause(*body));
    query.value = std::move(call);
  } else if (body->rule() == Rule::regular_query) {
    TRY_ASSIGN(RegularQuery regular, build_regular_query(*body));
    query.value = std::move(regular);
  } else {
    return fail("Unknown statement type: ", *body);
  }
  return query;
}

Result<RegularQuery> build_regular_query(Match regular_query) {
  // Worked example: "RETURN 1 UNION ALL RETURN 2" builds `first` from RETURN 1 and one union part,
  // RETURN 2, with all set.
  std::optional<Match> first = first_inner(regular_query);
  if (!first) return fail("Missing single_query");
  // Built in place: a subquery body recurses through here, and each SingleQuery held in this
  // frame is a few hundred bytes of stack per level of nesting.
  RegularQuery built;
  TRY_ASSIGN(built.first, build_single_query(*first));
  // The first inner match is already built as `first`, so the loop skips it.
  bool past_first = false;
  for (Match m : regular_query.inner()) {
    if (!past_first) {
      past_first = true;
      continue;
    }
    if (m.rule() != Rule::union_clause) continue;
    std::optional<Match> query = first_inner_of(m, Rule::single_query);
    // ALL is looked for between UNION and the union's single query; with no query the search runs
    // to the clause's end, before the missing query is reported.
    bool all = flag_after_lead(m, "UNION", "ALL", query);
    if (!query) return fail("Missing union single_query");
    UnionPart& part = built.unions.emplace_back();
    part.all = all;
    TRY_ASSIGN(part.query, build_single_query(*query));
  }
  return built;
}

Result<SingleQuery> build_single_query(Match single_query) {
  // A single query is either one part or several parts joined by WITH.
  std::optional<Match> form = first_inner(single_query);
  if (!form) return fail("Empty single_query");
  SingleQuery built;
  if (form->rule() == Rule::single_part_query) {
    TRY_ASSIGN(built.value, build_single_part(*form));
  } else if (form->rule() == Rule::multi_part_query) {
    TRY_ASSIGN(built.value, build_multi_part(*form));
  } else {
    return fail("Unknown single_query: ", *form);
  }
  return built;
}

NOINLINE Result<ReturnClause> build_return_clause(Match return_clause) {
  ReturnClause built;
  // DISTINCT counts only when written between RETURN and the return body.
  built.distinct = flag_after_lead(return_clause, "RETURN", "DISTINCT",
                                   first_inner_of(return_clause, Rule::return_body));
  // Items default to All and are replaced by an explicit list when a return_body is present.
  built.items.value = ReturnItems::All{};
  for (Match m : return_clause.inner()) {
    if (m.rule() != Rule::return_body) continue;
    TRY_ASSIGN(ReturnBody body, build_return_body(m));
    built.star = body.star;
    built.items.value = ReturnItems::Items{std::move(body.items)};
    built.order_by = std::move(body.order_by);
    built.skip = std::move(body.skip);
    built.limit = std::move(body.limit);
  }
  return built;
}

Result<ReturnBody> build_return_body(Match return_body) {
  ReturnBody body;
  for (Match m : return_body.inner()) {
    switch (m.rule()) {
      case Rule::return_items: {
        // star is set when the items text begins with "*", as in "RETURN *, n"; any listed items
        // are still collected.
        body.star = m.text().starts_with('*');
        for (Match item : m.inner()) {
          if (item.rule() != Rule::return_item) continue;
          TRY_ASSIGN(ReturnItem built, build_return_item(item));
          body.items.push_back(std::move(built));
        }
        break;
      }
      case Rule::order_clause: {
        List<SortItem> order_by;
        for (Match item : m.inner()) {
          if (item.rule() != Rule::sort_item) continue;
          TRY_ASSIGN(SortItem built, build_sort_item(item));
          order_by.push_back(std::move(built));
        }
        // order_by is set whenever an order clause appears, even one with no sort_item inner
        // match.
        body.order_by = std::move(order_by);
        break;
      }
      case Rule::skip_clause: {
        std::optional<Match> value = first_inner(m);
        if (!value) return fail("SKIP missing expr");
        // SKIP and LIMIT each take the first inner match of their clause as the count expression.
        TRY_ASSIGN(body.skip, build_expression(*value));
        break;
      }
      case Rule::limit_clause: {
        std::optional<Match> value = first_inner(m);
        if (!value) return fail("LIMIT missing expr");
        TRY_ASSIGN(body.limit, build_expression(*value));
        break;
      }
      default: break;
    }
  }
  return body;
}

Result<SortItem> build_sort_item(Match sort_item) {
  std::optional<Match> first = first_inner(sort_item);
  if (!first) return fail("Sort item missing expr");
  std::string_view text = sort_item.text();
  // Descending only when word_at finds DESC right after the expression; ASC or no word gives
  // false.
  bool descending = word_at(text, skip_trivia(text, end_in(sort_item, *first)), "DESC");
  TRY_ASSIGN(Expr expression, build_expression(*first));
  return SortItem{std::move(expression), descending};
}

// ---- Reading and updating clauses ----

Result<ReadingClause> build_reading_clause(Match reading_clause) {
  // Dispatches on the single clause inside reading_clause; each case returns on its own.
  std::optional<Match> clause = first_inner(reading_clause);
  if (!clause) return fail("Empty reading_clause");
  ReadingClause built;
  switch (clause->rule()) {
    case Rule::call_subquery: {
      TRY_ASSIGN(built.value, build_call_subquery(*clause));
      return built;
    }
    case Rule::in_query_call: {
      TRY_ASSIGN(CallClause call, build_call_clause(*clause));
      built.value = std::move(call);
      return built;
    }
    case Rule::load_csv_clause: {
      TRY_ASSIGN(built.value, build_load_csv(*clause));
      return built;
    }
    case Rule::unwind_clause: {
      // UNWIND's inner matches are the list expression and then the variable: "UNWIND [1, 2] AS x"
      // gives the list and x.
      std::vector<Match> parts = clause->inner_list();
      if (parts.empty()) return fail("UNWIND missing expr");
      TRY_ASSIGN(Expr expression, build_expression(parts[0]));
      if (parts.size() < 2) return fail("UNWIND missing variable");
      built.value = ReadingClause::Unwind{std::move(expression), name_of(parts[1])};
      return built;
    }
    case Rule::match_clause: {
      std::string_view text = clause->text();
      // OPTIONAL MATCH is recognised by the first word of the clause.
      bool optional = word_at(text, skip_trivia(text, 0), "OPTIONAL");
      std::optional<Pattern> pattern;
      std::optional<Expr> where;
      List<Hint> hints;
      for (Match m : clause->inner()) {
        if (m.rule() == Rule::pattern) {
          TRY_ASSIGN(pattern, build_pattern(m));
        } else if (m.rule() == Rule::hint) {
          hints.push_back(build_hint(m));
        } else if (m.rule() == Rule::where_clause) {
          std::optional<Match> condition = first_inner(m);
          if (!condition) return fail("Empty WHERE");
          TRY_ASSIGN(where, build_expression(*condition));
        }
      }
      // WHERE and hints may be absent; only the pattern is required.
      if (!pattern) return fail("MATCH missing pattern");
      built.value =
          ReadingClause::Match{std::move(*pattern), std::move(where), optional, std::move(hints)};
      return built;
    }
    default: return fail("Unknown reading clause: ", *clause);
  }
}

Result<UpdatingClause> build_updating_clause(Match updating_clause) {
  // Dispatches on the single clause inside updating_clause.
  std::optional<Match> clause = first_inner(updating_clause);
  if (!clause) return fail("Empty updating_clause");
  UpdatingClause built;
  switch (clause->rule()) {
    case Rule::create_clause: {
      std::optional<Match> pattern = first_inner(*clause);
      if (!pattern) return fail("CREATE missing pattern");
      TRY_ASSIGN(Pattern created, build_pattern(*pattern));
      built.value = std::move(created);
      return built;
    }
    case Rule::merge_clause: {
      TRY_ASSIGN(built.value, build_merge_clause(*clause));
      return built;
    }
    case Rule::set_clause: {
      TRY_ASSIGN(List<SetItem> items, build_set_clause(*clause));
      built.value = UpdatingClause::Set{std::move(items)};
      return built;
    }
    case Rule::remove_clause: {
      TRY_ASSIGN(List<RemoveItem> items, build_remove_items(*clause));
      built.value = UpdatingClause::Remove{std::move(items)};
      return built;
    }
    case Rule::delete_clause: {
      std::string_view text = clause->text();
      // DETACH is recognised as the first word; each expression inner match becomes one delete
      // target, in order.
      UpdatingClause::Delete deleted{{}, word_at(text, skip_trivia(text, 0), "DETACH")};
      for (Match m : clause->inner()) {
        if (m.rule() != Rule::expression) continue;
        TRY_ASSIGN(Expr expression, build_expression(m));
        deleted.expressions.push_back(std::move(expression));
      }
      built.value = std::move(deleted);
      return built;
    }
    case Rule::foreach_clause: {
      std::vector<Match> parts = clause->inner_list();
      // FOREACH needs the variable, the list and at least one nested updating clause, as in
      // "FOREACH (x IN list | SET x.a = 1)".
      if (parts.size() < 3) return fail("Malformed FOREACH");
      TRY_ASSIGN(Expr list, build_expression(parts[1]));
      UpdatingClause::Foreach foreach{name_of(parts[0]), std::move(list), {}};
      for (std::size_t i = 2; i < parts.size(); ++i) {
        // Nested clauses are built by recursion, so a FOREACH may hold another.
        TRY_ASSIGN(UpdatingClause inner, build_updating_clause(parts[i]));
        foreach.clauses.push_back(std::move(inner));
      }
      built.value = std::move(foreach);
      return built;
    }
    default: return fail("Unknown updating clause: ", *clause);
  }
}

Result<List<SetItem>> build_set_clause(Match set_clause) {
  List<SetItem> items;
  for (Match m : set_clause.inner()) {
    // Items keep their written order; inner matches other than set_item are skipped.
    if (m.rule() != Rule::set_item) continue;
    TRY_ASSIGN(SetItem item, build_set_item(m));
    items.push_back(std::move(item));
  }
  return items;
}

// Serves both standalone and in-query CALL: the procedure name is kept as written, arguments in
// order, and each YIELD item as a field with an optional variable.
Result<CallClause> build_call_clause(Match call) {
  CallClause built;
  for (Match m : call.inner()) {
    if (m.rule() == Rule::explicit_procedure_invocation) {
      for (Match part : m.inner()) {
        if (part.rule() == Rule::procedure_name) {
          built.procedure = part.text();
        } else if (part.rule() == Rule::expression) {
          TRY_ASSIGN(Expr argument, build_expression(part));
          built.arguments.push_back(std::move(argument));
        }
      }
    } else if (m.rule() == Rule::yield_items) {
      for (Match item : m.inner()) {
        if (item.rule() != Rule::yield_item) continue;
        YieldItem yield;
        for (Match part : item.inner()) {
          // A yield item with no variable keeps only its field.
          if (part.rule() == Rule::procedure_result_field) yield.field = part.text();
          if (part.rule() == Rule::variable) yield.variable = name_of(part);
        }
        built.yield_items.push_back(std::move(yield));
      }
    }
  }
  return built;
}

// ---- Patterns ----

Result<Pattern> build_pattern(Match pattern) {
  Pattern built;
  // Each pattern_part inner match becomes one part, in order.
  for (Match m : pattern.inner()) {
    if (m.rule() != Rule::pattern_part) continue;
    TRY_ASSIGN(PatternPart part, build_pattern_part(m));
    built.parts.push_back(std::move(part));
  }
  return built;
}

Result<PatternPart> build_pattern_part(Match pattern_part) {
  // A pattern_predicate is built directly as a pattern element, with no path variable and Every as
  // its search.
  if (pattern_part.rule() == Rule::pattern_predicate) {
    TRY_ASSIGN(Path path, build_pattern_element(pattern_part));
    return PatternPart{std::nullopt, PathSearch::Every, std::move(path.start), std::move(path.chain)};
  }
  std::optional<Name> variable;
  PathSearch search = PathSearch::Every;
  std::optional<Path> path;
  for (Match m : pattern_part.inner()) {
    if (m.rule() == Rule::variable) {
      // A path variable, as p in "p = (a)-->(b)".
      variable = name_of(m);
    } else if (m.rule() == Rule::pattern_element || m.rule() == Rule::pattern_predicate) {
      TRY_ASSIGN(path, build_pattern_element(m));
    } else if (m.rule() == Rule::shortest_path_pattern) {
      std::optional<Match> element = first_inner_of(m, Rule::pattern_element);
      if (!element) return fail("shortestPath missing its pattern");
      // AllShortest when word_at finds ALL at the start of the shortest_path_pattern text,
      // otherwise Shortest; the path is the pattern_element inside it.
      search = word_at(m.text(), 0, "ALL") ? PathSearch::AllShortest : PathSearch::Shortest;
      TRY_ASSIGN(path, build_pattern_element(*element));
    }
  }
  if (!path) return fail("Pattern part missing element");
  return PatternPart{std::move(variable), search, std::move(path->start), std::move(path->chain)};
}


// Names are always collected; the expression is kept only when it is more than labels that all
// apply, so ":A:B" gives names [A, B] and no expression, while ":A|B" gives names [A, B] and an
// Or.
Result<NodeLabels> build_node_labels(Match node_labels) {
  NodeLabels labels;
  TRY_ASSIGN(LabelExpression expression, build_label_terms(node_labels, labels.names));
  if (!all_labels_apply(expression)) labels.expression = std::move(expression);
  return labels;
}

Result<NodePattern> build_node_pattern(Match node_pattern) {
  NodePattern node;
  node.range = range_of(node_pattern);
  // Variable, labels and properties are read; other inner rules are ignored.
  for (Match m : node_pattern.inner()) {
    switch (m.rule()) {
      case Rule::variable: node.variable = name_of(m); break;
      case Rule::node_labels: {
        TRY_ASSIGN(NodeLabels labels, build_node_labels(m));
        node.labels = std::move(labels.names);
        node.label_expression = std::move(labels.expression);
        break;
      }
      case Rule::properties: {
        TRY_ASSIGN(node.properties, build_properties(m));
        break;
      }
      default: break;
    }
  }
  return node;
}

Result<MapOrParam> build_properties(Match properties) {
  std::optional<Match> first = first_inner(properties);
  if (!first) return fail("Empty properties");
  MapOrParam built;
  // Properties are either a map literal or a parameter; anything else fails.
  if (first->rule() == Rule::map_literal) {
    TRY_ASSIGN(PropertyMap map, build_map_literal(*first));
    built.value = std::move(map);
  } else if (first->rule() == Rule::parameter) {
    std::string_view name = first->text();
    while (!name.empty() && name.front() == '$') name.remove_prefix(1);
    built.value = MapOrParam::Param{name};
  } else {
    return fail("Unknown properties type");
  }
  return built;
}

}  // namespace tessark
