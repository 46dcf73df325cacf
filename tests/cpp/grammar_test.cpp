// The grammar run: accepted texts and their match trees, rejected texts and their reports, the
// report's formatting rules, and the nesting bound on a small thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "parser/grammar.hpp"
#include "parser/peg.hpp"

namespace tessark {
namespace {

// The six-line report for a failure at line:column of a line with the given text.
std::string render_report(std::size_t line, std::size_t column, const std::string& line_text,
                          const std::string& message) {
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  std::string underline;
  // Puts one character under each character before the caret. Tabs are copied as tabs so the caret
  // lines up with a tabbed source line, and every other character becomes a space. For
  // "RETURN\t--1" at column 9 this gives six spaces, a tab and one space. The loop indexes bytes
  // of line_text and stops at the line's end, so a column past the text cannot read beyond it.
  for (std::size_t i = 0; i + 1 < column && i < line_text.size(); ++i) {
    underline += line_text[i] == '\t' ? '\t' : ' ';
  }
  // The six lines: the position, an empty bar line, the numbered source line, the underline with
  // its caret, another empty bar line, and the message after "=". Only the last line has no
  // trailing newline.
  return gutter + "--> " + number + ":" + std::to_string(column) + "\n" + gutter + " |\n" +
         number + " | " + line_text + "\n" + gutter + " | " + underline + "^---\n" + gutter +
         " |\n" + gutter + " = " + message;
}

// Texts of every match of `rule`, in source order.
std::vector<std::string> texts_of(const MatchTree& tree, Rule rule) {
  // Walks the flat node list and keeps nested matches of the same rule too. For example, "1 - -1"
  // yields both "1 " and "-1" for unary_expr.
  std::vector<std::string> out;
  for (const MatchNode& node : tree.nodes) {
    // Start and end are byte offsets into tree.input, with end exclusive. A match's text includes
    // the whitespace it consumed after itself, which is why expected texts such as "n.y = 2 " end
    // in a space.
    if (node.rule == rule) out.emplace_back(tree.input.substr(node.start, node.end - node.start));
  }
  return out;
}

// The direct inner matches' rule names of the first match of `rule`.
std::string inner_names(const MatchTree& tree, Rule rule) {
  // Scans for the first node of the rule by index, because Match needs the tree and a node index,
  // not a node reference.
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].rule != rule) continue;
    std::string out;
    // inner() yields only direct children, so grandchildren never appear in the string. Keywords
    // without a rule of their own also leave no name, which is why a CASE expression lists only
    // its expression children.
    for (Match inner : Match(&tree, i).inner()) {
      if (!out.empty()) out += ' ';
      out += inner.rule_name();
    }
    return out;
  }
  // A missing rule gives a visible "(no …)" text rather than an empty string. Otherwise it would
  // wrongly equal the expected "" of the "RETURN *" return_items case, whose match has no inner
  // matches.
  return "(no " + std::string(rule_name(rule)) + ")";
}

// Builds the deep nesting inputs and the blank-line prefixes of the report cases; a count of zero
// gives an empty string.
std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Runs work on a fresh thread with a stack of the given size, so that deep parsing is checked
// against a small stack rather than the main thread's default one. The calling thread waits for it
// to finish.
void on_thread_with_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The requested size must be acceptable to pthread_attr_setstacksize; the 512 KiB used below is
  // above the usual minimum. The return value is not checked.
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer that pthread_create takes.
  // The std::function travels through the void* argument and is cast back to const before it is
  // called.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The const_cast is needed only because pthread_create takes a non-const void*; the callee never
  // modifies work. An ASSERT failing inside work returns from that lambda only, on the worker
  // thread.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  // Joining before returning keeps work, a reference to the caller's std::function, alive for the
  // whole time the thread uses it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Each accepted query must produce a tree whose root covers the whole input. Where a rule is
// given, the case also lists every match text of that rule in source order.
TEST(GrammarAccepts, QueriesAndTheTextsOfChosenMatches) {
  struct Case {
    std::string query;
    // Rule::cypher is the marker for "check acceptance only", since the root always matches cypher
    // and listing its text would add nothing.
    Rule rule = Rule::cypher;        // whose match texts to check (cypher: only acceptance)
    std::vector<std::string> texts = {};  // expected texts of every match of that rule
  };
  const Case cases[] = {
      // lexical
      {"MATCH (order) RETURN order", Rule::variable, {"order", "order"}},
      {"MATCH (`match`) RETURN `match`", Rule::variable, {"`match`", "`match`"}},
      {"RETURN asc", Rule::variable, {"asc"}},
      {"RETURN ends", Rule::variable, {"ends"}},
      {"RETURN descending", Rule::variable, {"descending"}},
      // words that only start expressions of their own are names elsewhere
      {"MATCH (count)-->(all) RETURN count, all, desc ORDER BY desc DESC", Rule::variable,
       {"count", "all", "count", "all", "desc", "desc"}},
      {"MATCH (n) RETURN count(*) AS count, n AS exists, n AS none, n AS single",
       Rule::variable, {"n", "count", "n", "exists", "n", "none", "n", "single"}},
      {"RETURN all(x IN [1] WHERE x > 0), exists(n.x), any", Rule::quantifier_expression,
       {"all(x IN [1] WHERE x > 0)"}},
      // any word, keywords included, names labels, types, property keys and procedures
      {"MATCH (f:Match:Order)-[:CONTAINS|RETURN]->(:`Where`) RETURN f.end", Rule::label_name,
       {"Match", "Order", "`Where`"}},
      {"MATCH (f)-[:CONTAINS|:return]->(g) RETURN f", Rule::rel_type_name,
       {"CONTAINS", "return"}},
      {"MATCH (f {end: 1, match: 2}) SET f.with = f.set RETURN {in: f.is}.in",
       Rule::property_key_name, {"end", "match", "with", "set", "in", "is", "in"}},
      {"CALL db.create.index(1) YIELD count, return AS r RETURN r",
       Rule::procedure_result_field, {"return"}},
      {"RETURN match.create.x(1)", Rule::function_name, {"match.create.x"}},
      {"MATCH (a)-[*..5]->(b) RETURN a", Rule::range_literal, {"*..5"}},
      {"MATCH (a)-[* ..]->(b) RETURN a", Rule::range_literal, {"* .."}},
      {"RETURN 0", Rule::integer_literal, {"0"}},
      {"RETURN 0x1F", Rule::integer_literal, {"0x1F"}},
      {"RETURN 0o17", Rule::integer_literal, {"0o17"}},
      {"RETURN 1.", Rule::float_literal, {"1."}},
      {"RETURN 1.5e-3", Rule::float_literal, {"1.5e-3"}},
      {"RETURN n.nullable", Rule::property_key_name, {"nullable"}},
      {"RETURN $1, $param", Rule::parameter, {"$1", "$param"}},
      {"RETURN $match", Rule::parameter, {"$match"}},
      {"RETURN my.lib.total([1])", Rule::function_name, {"my.lib.total"}},
      {"MATCH (n) // note\nRETURN n"},
      {"RETURN 1 // end"},
      {"MATCH (n) /* x */ RETURN n"},
      {"RETURN TRUE, false, NULL", Rule::boolean_literal, {"TRUE", "false"}},
      {"RETURN COUNT ( * )", Rule::count_star, {"COUNT ( * )"}},
      {"RETURN 'a\\\\b', \"it's\"", Rule::string_literal, {"'a\\\\b'", "\"it's\""}},
      {"RETURN `a b`.c, ``", Rule::variable, {"`a b`", "``"}},
      {"RETURN `a``b`, ````, `x```, `` AS y", Rule::variable, {"`a``b`", "````", "`x```", "``", "y"}},
      {"MATCH (:`A``B`)-[:```R`]->() RETURN 1", Rule::label_name, {"`A``B`"}},
      // queries and clauses
      {"MATCH (n)"},
      {"WITH 1 AS x"},
      {"RETURN *"},
      {"RETURN 1 AS x;"},
      {"  RETURN 1 ; /* trailing */ "},
      {"OPTIONAL MATCH (n) RETURN n", Rule::match_clause, {"OPTIONAL MATCH (n) "}},
      {"CREATE (n) RETURN n"},
      {"SET n.x = 1"},
      {"DELETE n"},
      {"MATCH (n) CREATE (m) RETURN m"},
      {"CALL my.proc() YIELD label", Rule::in_query_call, {"CALL my.proc() YIELD label"}},
      {"CALL my.proc() YIELD label AS l, x", Rule::yield_item, {"label AS l", "x"}},
      {"CALL my.proc() YIELD label RETURN label", Rule::procedure_name, {"my.proc"}},
      {"MATCH (n) RETURN n ORDER BY n.x DESC SKIP 1 LIMIT 10", Rule::sort_item, {"n.x DESC"}},
      {"RETURN distinctName", Rule::variable, {"distinctName"}},
      {"MATCH (n) SET n:Label:Other", Rule::label_name, {"Label", "Other"}},
      {"MATCH (n) SET n += {a: 1}", Rule::set_item, {"n += {a: 1}"}},
      {"MATCH (n) SET n.x = 1, n.y = 2 RETURN n", Rule::set_item, {"n.x = 1", "n.y = 2 "}},
      {"MATCH (n) REMOVE n.x, n:Label", Rule::remove_item, {"n.x", "n:Label"}},
      {"MERGE (n:A {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2", Rule::on_match_or_create,
       {"ON CREATE SET n.c = 1 ", "ON MATCH SET n.m = 2"}},
      {"MATCH (n) RETURN n UNION MATCH (m) RETURN m UNION ALL RETURN 1", Rule::union_clause,
       {"UNION MATCH (m) RETURN m ", "UNION ALL RETURN 1"}},
      {"MATCH (n) WITH n ORDER BY n.x LIMIT 5 RETURN n", Rule::with_clause,
       {"WITH n ORDER BY n.x LIMIT 5 "}},
      {"WITH 1 AS x WITH x RETURN x", Rule::with_clause, {"WITH 1 AS x ", "WITH x "}},
      {"RETURN 1 AS order"},
      {"MATCH (n)RETURN n"},
      {"RETURN n.x ", Rule::return_item, {"n.x "}},
      // patterns
      {"MATCH (a)-[r:KNOWS]->(b) RETURN a", Rule::rel_type_name, {"KNOWS"}},
      {"MATCH (a)<-[:R|S]-(b)", Rule::rel_type_name, {"R", "S"}},
      {"MATCH (a)-[:R|:S]-(b)", Rule::rel_types, {":R|:S"}},
      {"MATCH (a)--(b)"},
      {"MATCH (a)-->(b)", Rule::right_arrow, {">"}},
      {"MATCH (a)<--(b)", Rule::left_arrow, {"<"}},
      {"MATCH (a)<-->(b)", Rule::relationship_pattern, {"<-->"}},
      {"MATCH (a) - [r] -> (b)"},
      {"MATCH (a)-[*]->(b)", Rule::range_literal, {"*"}},
      {"MATCH (a)-[*2]->(b)", Rule::integer_literal, {"2"}},
      {"MATCH (a)-[*2..]->(b)", Rule::range_literal, {"*2.."}},
      {"MATCH (a)-[*1..3]->(b)", Rule::integer_literal, {"1", "3"}},
      {"MATCH (a)-[:R * 1 .. 2]->(b)", Rule::range_literal, {"* 1 .. 2"}},
      {"MATCH (a)-[ r :R *1..2 {x: 1} ]->(b)", Rule::properties, {"{x: 1}"}},
      {"MATCH (a)-[]->(b)"},
      {"MATCH (), (:Person), (n:A:B), (n : A), (n {}), (n {name: 'x'}), (n $props)"},
      {"MATCH (n:Person {name: 'A', age: 3})", Rule::property_key_value_pair,
       {"name: 'A'", "age: 3"}},
      {"MERGE (a)-[:R]->(b)"},
      // expressions
      {"RETURN 1 + 2 * 3"},
      {"RETURN (1 + 2) * 3", Rule::parenthesized_expr, {"(1 + 2)"}},
      {"RETURN 2 ^ 3 ^ 2"},
      {"RETURN 10 % 3"},
      {"RETURN -n.x", Rule::unary_expr, {"-n.x"}},
      {"RETURN 1 - -1", Rule::unary_expr, {"1 ", "-1"}},
      {"RETURN 1 < 2 < 3", Rule::comparison_op, {"<", "<"}},
      {"RETURN a AND b OR c XOR d", Rule::and_kw, {"AND"}},
      {"RETURN NOT NOT a", Rule::not_kw, {"NOT", "NOT"}},
      {"RETURN 'a' + 'b'"},
      {"MATCH (n) WHERE n.name STARTS WITH 'A' RETURN n", Rule::comparison_op, {"STARTS WITH"}},
      {"MATCH (n) WHERE n.name ENDS WITH 'x' RETURN n"},
      {"MATCH (n) WHERE n.name CONTAINS 'x' RETURN n"},
      {"MATCH (n) WHERE n.name STARTS WITH $p RETURN n"},
      {"MATCH (n) WHERE n.name CONTAINS $p RETURN n"},
      {"MATCH (n) WHERE n.x IN [1,2] RETURN n", Rule::comparison_op, {"IN"}},
      {"RETURN x IN [1]", Rule::comparison_op, {"IN"}},
      {"RETURN n.x =~ 'a.*'", Rule::comparison_op, {"=~"}},
      {"RETURN x[1 ..3]", Rule::list_slice_op, {"[1 ..3]"}},
      {"RETURN x[1..3]", Rule::integer_literal, {"1", "3"}},
      {"RETURN x[..3], x[$a..$b], x[1]", Rule::subscript_op, {"[1]"}},
      {"RETURN [x IN list WHERE x > 1 | x * 2]", Rule::list_comprehension,
       {"[x IN list WHERE x > 1 | x * 2]"}},
      {"RETURN [x IN list | x]", Rule::id_in_coll, {"x IN list "}},
      {"RETURN [x IN [1,2]]", Rule::list_comprehension, {"[x IN [1,2]]"}},
      {"RETURN ALL(x IN list WHERE x > 1)", Rule::quantifier_expression,
       {"ALL(x IN list WHERE x > 1)"}},
      {"RETURN any (x IN l)", Rule::quantifier_expression, {"any (x IN l)"}},
      {"RETURN none(x IN l)"},
      {"RETURN EXISTS { (n)-->() }", Rule::exists_subquery, {"EXISTS { (n)-->() }"}},
      {"RETURN EXISTS { MATCH (n) RETURN n }, exists{(n) WHERE n.x}", Rule::subquery_body,
       {"MATCH (n) RETURN n ", "(n) WHERE n.x"}},
      {"RETURN COUNT { (n)-->() }, count(*), Count{MATCH (n) RETURN n}", Rule::count_subquery,
       {"COUNT { (n)-->() }", "Count{MATCH (n) RETURN n}"}},
      {"RETURN COLLECT { MATCH (n) RETURN n.x }, collect(x)", Rule::collect_subquery,
       {"COLLECT { MATCH (n) RETURN n.x }"}},
      {"MATCH (n) WHERE (n)-[:R]->() AND NOT (n)<--(:L) AND (n) RETURN (n)--()",
       Rule::pattern_predicate, {"(n)-[:R]->() ", "(n)<--(:L) ", "(n)--()"}},
      {"RETURN [(a)-->(b) WHERE b.x | b.y], [p = (a)--() | p], [(a), (b)]",
       Rule::pattern_comprehension, {"[(a)-->(b) WHERE b.x | b.y]", "[p = (a)--() | p]"}},
      {"MATCH p = shortestPath((a)-[*]-(b)), allShortestPaths((a)-->(c)) RETURN p",
       Rule::shortest_path_pattern, {"shortestPath((a)-[*]-(b))", "allShortestPaths((a)-->(c))"}},
      {"MATCH (a) CALL { WITH a RETURN a.x AS x } CALL (a) { RETURN 1 AS y } CALL db.p() RETURN x",
       Rule::call_subquery, {"CALL { WITH a RETURN a.x AS x } ", "CALL (a) { RETURN 1 AS y } "}},
      {"RETURN exists(n.x), all(x), count(n), allNodes(x)", Rule::function_name,
       {"exists", "all", "count", "allNodes"}},
      {"RETURN CASE WHEN n.x = 1 THEN 'a' ELSE 'b' END"},
      {"RETURN CASE n.x WHEN 1 THEN 'a' END"},
      {"RETURN count(*)", Rule::count_star, {"count(*)"}},
      {"RETURN count (n)", Rule::function_invocation, {"count (n)"}},
      {"RETURN count(DISTINCT n)"},
      {"RETURN f()"},
      {"RETURN f(DISTINCT)"},
      {"RETURN size([1,2])"},
      {"RETURN {a: 1, b: [1,2]}", Rule::map_literal, {"{a: 1, b: [1,2]}"}},
      {"RETURN {}"},
      {"RETURN []"},
      {"RETURN [1,2][0]"},
      {"RETURN x[1][2]", Rule::postfix_op, {"[1]", "[2]"}},
      {"RETURN n['a']"},
      {"RETURN $p.x"},
      {"RETURN n.a.b", Rule::property_lookup, {".a", ".b"}},
      // IS NULL and IS NOT NULL take no right operand: at the end, before ")", before keywords
      {"MATCH (n) WHERE n.x IS NULL", Rule::comparison_op, {"IS NULL"}},
      {"MATCH (n) WHERE n.x is not null;", Rule::comparison_op, {"is not null"}},
      {"MATCH (n) WHERE n.x IS NULL RETURN n", Rule::comparison_op, {"IS NULL"}},
      {"MATCH (n) WHERE n.a IS NULL AND n.b IS NOT NULL OR n.c IS NULL XOR n.d = 1 RETURN n",
       Rule::comparison_op, {"IS NULL", "IS NOT NULL", "IS NULL", "="}},
      {"MATCH (n) WHERE n.x IS /* a */ NOT // b\n NULL RETURN n", Rule::comparison_op,
       {"IS /* a */ NOT // b\n NULL"}},
      {"RETURN (n.x IS NULL), f(n.y IS NOT NULL)", Rule::comparison_op, {"IS NULL", "IS NOT NULL"}},
      {"RETURN n.x IS NULL AS missing, n.y IS NOT NULL", Rule::return_item,
       {"n.x IS NULL AS missing", "n.y IS NOT NULL"}},
      {"RETURN CASE WHEN n.x IS NULL THEN 0 ELSE n.x END", Rule::comparison_op, {"IS NULL"}},
      {"RETURN CASE n.x IS NULL WHEN true THEN 1 END", Rule::comparison_op, {"IS NULL"}},
      {"MATCH (n) WITH n WHERE n.x IS NULL RETURN n ORDER BY n.y IS NULL DESC", Rule::sort_item,
       {"n.y IS NULL DESC"}},
      {"RETURN [x IN l WHERE x IS NOT NULL], n.x IS NULL = true", Rule::comparison_op,
       {"IS NOT NULL", "IS NULL", "="}},
      // IN, STARTS WITH, ENDS WITH and CONTAINS take any expression on the right
      {"MATCH (n) WHERE n.x IN list AND 'a' IN n.langs RETURN n", Rule::comparison_op,
       {"IN", "IN"}},
      {"MATCH (n), (m) WHERE n.name STARTS WITH m.name OR n.name ENDS WITH toLower(m.name) "
       "OR n.name CONTAINS m.name RETURN n", Rule::comparison_op,
       {"STARTS WITH", "ENDS WITH", "CONTAINS"}},
      {"RETURN x IN[1], x IN(l), x IN range(1, 3), x IN $p, x IN [y IN l | y]",
       Rule::comparison_op, {"IN", "IN", "IN", "IN", "IN"}},
      {"RETURN [x IN list]", Rule::list_comprehension, {"[x IN list]"}},
      {"RETURN [x IN list, 2]", Rule::list_literal, {"[x IN list, 2]"}},
      // keywords, true, false and null end at a word end
      {"RETURN trueValue, nullable, falsehood, nullValue, true_", Rule::variable,
       {"trueValue", "nullable", "falsehood", "nullValue", "true_"}},
      {"RETURN count(distinctName), orderId, caseNumber, endDate", Rule::variable,
       {"distinctName", "orderId", "caseNumber", "endDate"}},
      {"UNWIND [1] AS asValue WITH asValue AS withValue RETURN withValue AS returnValue",
       Rule::variable, {"asValue", "asValue", "withValue", "withValue", "returnValue"}},
      {"MATCH (n) RETURN n ORDER BY n.x DESC, n.y ASCENDING", Rule::sort_item,
       {"n.x DESC", "n.y ASCENDING"}},
      {"RETURN CASE WHEN a THEN elsewhere ELSE endless END", Rule::variable,
       {"a", "elsewhere", "endless"}},
      // a keyword that starts with an earlier one (AS, END, OR) is no keyword
      {"RETURN asc, Ascending, ORDER, ends, matches", Rule::variable,
       {"asc", "Ascending", "ORDER", "ends", "matches"}},
      {"MATCH (n) DETACH DELETE n", Rule::delete_clause, {"DETACH DELETE n"}},
      {"RETURN true, FALSE, null", Rule::boolean_literal, {"true", "FALSE"}},
      // slices with integer bounds and numbers as Cypher writes them
      {"RETURN x[0..2], x[1..], collect(n)[0..5], x[1 .. 3], x[1.. 3], x[1 ..]",
       Rule::list_slice_op, {"[0..2]", "[1..]", "[0..5]", "[1 .. 3]", "[1.. 3]", "[1 ..]"}},
      {"RETURN x[1.5..2], x[..5]", Rule::float_literal, {"1.5"}},
      {"RETURN 1e9, 1E-3, .5, 2.5e10, 1.e2, 0.5E+3, 1.", Rule::float_literal,
       {"1e9", "1E-3", ".5", "2.5e10", "1.e2", "0.5E+3", "1."}},
      {"RETURN 10, 0x1e5, 1", Rule::integer_literal, {"10", "0x1e5", "1"}},
      // strings with escapes; the escapes are inner matches
      {"RETURN 'It\\'s', \"a\\\"b\", 'end\\\\', '\\b\\f\\n\\r\\t'", Rule::string_literal,
       {"'It\\'s'", "\"a\\\"b\"", "'end\\\\'", "'\\b\\f\\n\\r\\t'"}},
      {"RETURN '\\u00e9\\U0001F600', \"\\'\"", Rule::escape_sequence,
       {"\\u00e9", "\\U0001F600", "\\'"}},
      {"RETURN 'a // b', '/* c', \"x\\\\\" + 'y\\\\'", Rule::string_literal,
       {"'a // b'", "'/* c'", "\"x\\\\\"", "'y\\\\'"}},
      // items after *
      {"MATCH (n) WITH *, n.x AS y RETURN *, y", Rule::return_item, {"n.x AS y", "y"}},
      {"MATCH (n) WITH * WHERE n.x > 1 RETURN n UNION MATCH (n) WITH * RETURN *",
       Rule::return_items, {"* ", "n ", "* ", "*"}},
  };
  // run returns a variant holding either a MatchTree or a SyntaxError. A rejection prints its full
  // report and moves on, so the other cases still run.
  for (const Case& c : cases) {
    auto outcome = CypherParser::run(Rule::cypher, c.query);
    const auto* tree = std::get_if<MatchTree>(&outcome);
    if (const auto* error = std::get_if<SyntaxError>(&outcome)) {
      ADD_FAILURE() << c.query << "\n" << error->report();
      continue;
    }
    ASSERT_NE(tree, nullptr) << c.query;
    ASSERT_FALSE(tree->nodes.empty());
    EXPECT_EQ(tree->nodes[0].rule, Rule::cypher);
    EXPECT_EQ(tree->nodes[0].end, c.query.size()) << c.query;
    if (c.rule != Rule::cypher) {
      EXPECT_EQ(texts_of(*tree, c.rule), c.texts) << c.query;
    }
  }
}

// Checks the shape of chosen matches by the rule names of their direct children. For example, "2 ^
// 3 ^ 2" gives three sibling unary_expr matches under one power_expr rather than a nested chain.
TEST(GrammarAccepts, MatchTreeShapes) {
  struct Case {
    std::string query;
    Rule rule;
    std::string inner;  // rule names of the first match's direct inner matches
  };
  const Case cases[] = {
      {"MATCH (n) RETURN n", Rule::cypher, "statement EOI"},
      {"CALL my.proc() YIELD label", Rule::single_part_query, "reading_clause"},
      {"CALL my.proc() YIELD label", Rule::reading_clause, "in_query_call"},
      {"MATCH (n)-[:R]->(m)<-[:S]-(o)", Rule::pattern_element,
       "node_pattern relationship_pattern node_pattern relationship_pattern node_pattern"},
      {"MATCH (a)<-[r:R*1..2 {x: 1}]->(b)", Rule::relationship_pattern,
       "left_arrow variable rel_types range_literal properties right_arrow"},
      {"MATCH (a), (b) RETURN a", Rule::pattern, "pattern_part pattern_part"},
      {"MATCH p = (a)-[*1..3]->(b) RETURN p", Rule::pattern_part, "variable pattern_element"},
      {"MATCH (n:A:B {k: 1})", Rule::node_pattern, "variable node_labels properties"},
      {"RETURN 2 ^ 3 ^ 2", Rule::power_expr, "unary_expr unary_expr unary_expr"},
      {"RETURN 1 < 2 < 3", Rule::comparison_expr,
       "add_sub_expr comparison_op add_sub_expr comparison_op add_sub_expr"},
      {"RETURN NOT NOT a", Rule::not_expr, "not_kw not_kw comparison_expr"},
      {"RETURN a OR b", Rule::or_expr, "xor_expr or_kw xor_expr"},
      {"RETURN CASE n WHEN 1 THEN 2 ELSE 3 END", Rule::case_expression,
       "expression expression expression expression"},
      {"RETURN x[..3]", Rule::list_slice_op, "expression"},
      {"MATCH (n) SET n.a.b = 1", Rule::property_expression,
       "variable property_lookup property_lookup"},
      {"RETURN *", Rule::return_items, ""},
      {"RETURN *, a, b", Rule::return_items, "return_item return_item"},
      {"RETURN n.x IS NULL", Rule::comparison_expr, "add_sub_expr comparison_op"},
      {"RETURN a IS NOT NULL = b IS NULL", Rule::comparison_expr,
       "add_sub_expr comparison_op comparison_op add_sub_expr comparison_op"},
      {"RETURN 'a\\tb\\n'", Rule::string_literal, "escape_sequence escape_sequence"},
  };
  // Every query here is expected to parse; the ASSERT stops at the first case that does not.
  for (const Case& c : cases) {
    auto outcome = CypherParser::run(Rule::cypher, c.query);
    const auto* tree = std::get_if<MatchTree>(&outcome);
    ASSERT_NE(tree, nullptr) << c.query;
    EXPECT_EQ(inner_names(*tree, c.rule), c.inner) << c.query;
  }
  // print_match_tree writes each node as name[children], with siblings separated by spaces. A bare
  // variable therefore shows the whole precedence chain from expression down to atom, followed by
  // EOI as the root's second child.
  auto outcome = CypherParser::run(Rule::cypher, "RETURN x");
  EXPECT_EQ(print_match_tree(std::get<MatchTree>(outcome)),
            "cypher[statement[regular_query[single_query[single_part_query[return_clause["
            "return_body[return_items[return_item[expression[or_expr[xor_expr[and_expr["
            "not_expr[comparison_expr[add_sub_expr[mul_div_expr[mod_expr[power_expr["
            "unary_expr[postfix_expr[atom[variable]]]]]]]]]]]]]]]]]]]]] EOI]");
}

// Rejected queries are compared on their whole report text. The message lists rule names: two
// names are joined by " or ", and three or more by commas with ", or " before the last. For
// example, "RETURN 1 ;;" fails at column 11, the second semicolon, expecting EOI.
TEST(GrammarRejects, FullReports) {
  struct Case {
    std::string query;
    std::size_t line, column;
    std::string line_text, message;
  };
  const Case cases[] = {
      {"MATCH (n RETURN n", 1, 10, "MATCH (n RETURN n", "expected node_labels or properties"},
      {"", 1, 1, "", "expected statement"},
      {"RETURN", 1, 7, "RETURN", "expected not_expr"},
      {"RETURN 1 ;;", 1, 11, "RETURN 1 ;;", "expected EOI"},
      {"MATCH (n)\nRETURN n.", 2, 10, "RETURN n.", "expected property_key_name"},
      {"MATCH (n)\r\nWHERE\tn.x = \nRETURN n", 3, 1, "RETURN n", "expected atom"},
      {"RETURN\t--1", 1, 9, "RETURN\t--1", "expected atom"},
      {repeated("\n", 10) + "RETURN", 11, 7, "RETURN", "expected not_expr"},
      {"MATCH (a)-[*..x]->(b)", 1, 15, "MATCH (a)-[*..x]->(b)",
       "expected properties or integer_literal"},
      {"MATCH (match) RETURN match", 1, 8, "MATCH (match) RETURN match",
       "expected node_labels, properties, or variable"},
      {"RETURN end", 1, 8, "RETURN end", "expected not_expr"},
      {"MATCH (n:) RETURN n", 1, 10, "MATCH (n:) RETURN n", "expected label_name"},
      {"MATCH (n {match}) RETURN n", 1, 11, "MATCH (n {match}) RETURN n",
       "expected property_key_value_pair"},
      {"CALL my.proc", 1, 6, "CALL my.proc", "expected explicit_procedure_invocation"},
      {"MATCH (n) RETURN n AS", 1, 22, "MATCH (n) RETURN n AS", "expected variable"},
      {"RETURN --1", 1, 9, "RETURN --1", "expected atom"},
      {"RETURN - -1", 1, 10, "RETURN - -1", "expected atom"},
      {"RETURN n.x IS NULL (0)", 1, 20, "RETURN n.x IS NULL (0)",
       "expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, "
       "and_kw, or comparison_op"},
      {"RETURN n.x ISNULL", 1, 12, "RETURN n.x ISNULL",
       "expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, "
       "and_kw, comparison_op, or postfix_op"},
      {"RETURNx", 1, 1, "RETURNx", "expected statement"},
      {"OPTIONALMATCH (n)", 1, 1, "OPTIONALMATCH (n)", "expected statement"},
      {"RETURN 'a\\qb'", 1, 10, "RETURN 'a\\qb'", "expected escape_sequence"},
      {"RETURN 'ok', \"\\u12x\"", 1, 15, "RETURN 'ok', \"\\u12x\"", "expected escape_sequence"},
      {"RETURN 'x\\U0001F60'", 1, 10, "RETURN 'x\\U0001F60'", "expected escape_sequence"},
      {"RETURN 'x\\", 1, 10, "RETURN 'x\\", "expected escape_sequence"},
      // not Cypher: a condition after an EXISTS pattern without WHERE, braces after size
      {"RETURN EXISTS { (a)-->() AND x }", 1, 26, "RETURN EXISTS { (a)-->() AND x }",
       "expected where_clause or left_arrow"},
      {"RETURN size{(a)}", 1, 13, "RETURN size{(a)}", "expected map_projection_item"},
      {"RETURN x IS :: INTEGR", 1, 16, "RETURN x IS :: INTEGR", "expected cypher_type"},
      {"MATCH (n:A|) RETURN n", 1, 12, "MATCH (n:A|) RETURN n", "expected label_name"},
      {"RETURN p {.*, .}", 1, 16, "RETURN p {.*, .}", "expected property_key_name"},
      // a broken hint fails where USING stands, beside what else may follow the pattern
      {"MATCH (n) USING INDEX n:L RETURN n", 1, 11, "MATCH (n) USING INDEX n:L RETURN n",
       "expected EOI, union_clause, reading_clause, updating_clause, with_clause, return_clause, "
       "where_clause, left_arrow, or hint"},
  };
  // The same report must come from both entry points. run gives the SyntaxError, and parse wraps
  // it as a Parse-kind CypherError whose message is exactly that report.
  for (const Case& c : cases) {
    auto outcome = CypherParser::run(Rule::cypher, c.query);
    const auto* error = std::get_if<SyntaxError>(&outcome);
    ASSERT_NE(error, nullptr) << c.query;
    // With "\r\n" and "\n" breaks the report shows only the failing line. In the case "MATCH
    // (n)\r\nWHERE\tn.x = \nRETURN n", that line is "RETURN n" at 3:1.
    const std::string expected = render_report(c.line, c.column, c.line_text, c.message);
    EXPECT_EQ(error->report(), expected) << c.query;
    Result<MatchTree> parsed = CypherParser::parse(Rule::cypher, c.query);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, CypherError::Kind::Parse);
    EXPECT_EQ(parsed.error().message, expected);
  }
}

// Only the failure column is checked here, and every query is a single line. Columns count from 1,
// so column 9 in "RETURN 0X1F" is the character right after "RETURN 0".
TEST(GrammarRejects, Positions) {
  struct Case {
    std::string query;
    std::size_t column;
  };
  const Case cases[] = {
      {"RETURN 0X1F", 9},
      {"RETURN 0o8", 9},
      {"RETURN match.x", 8},
      {"MATCH (n) RETURN n AS end", 23},
      {"MATCH (a)-[:R]->(b) RETURN a.match AS x FROM b", 41},
      {"MATCH (n) RETURN n LIMIT 1 SKIP 1", 28},
      {"MATCH (n) RETURN n MATCH (m) RETURN m", 20},
      {"MATCH (a)-(b)", 10},
      {"MERGE (a), (b)", 10},
      {"MATCH (a)< - - (b)", 10},
      {"MATCH (a)<- -(b)", 10},
      {"RETURN CASE END", 13},
      {"RETURN [1,2,]", 13},
      {"RETURN {a:1,}", 13},
      {"RETURN n:", 10},
      {"RETURN n:Person|", 17},
      {"MATCH (n:A|!) RETURN n", 13},
      {"MATCH (n:(A|B) RETURN n", 16},
      {"LOAD CSV FROM 'x' RETURN 1", 19},
      {"LOAD CSV HEADERS FROM 'x' AS r", 1},  // keywords are no rules: the clause fails where it starts
      {"FOREACH (x IN l SET x.a = 1)", 17},
      {"FOREACH (x IN l | RETURN x)", 19},
      {"MATCH (n) USING INDEX n:L RETURN n", 11},
      {"MATCH (n) USING JOIN n RETURN n", 11},
      {"CALL { RETURN 1 } IN TRANSACTIONS OF 5", 39},
      {"EXPLAIN", 8},
      {"EXPLAIN PROFILE RETURN 1", 9},
      {"RETURN x IS TYPED", 18},
      {"RETURN x :: LIST<INTEGER", 13},
      {"RETURN p {.name, }", 18},
      {"RETURN a ANDb", 10},
      {"RETURN a OR1", 10},
      {"RETURN n.x IS NOTNULL", 12},
      {"RETURN n.x IS NULLx", 12},
      {"RETURN n.x IS", 12},
      {"RETURN x INlist", 10},
      {"RETURN n.s STARTSWITH 'a'", 12},
      {"RETURN n.s STARTS WITHx", 12},
      {"MATCH (n) DETACHDELETE n", 11},
      {"MATCH (n) RETURN n ASx", 20},
      {"MATCH (n) RETURN n ORDER BY n.x DESCx", 33},
      {"RETURN 1 UNION ALLRETURN 2", 16},
      {"RETURN x, *", 11},
      {"RETURN 'It\\'s", 8},  // the escaped quote does not close the string
      {"RETURN 1e", 9},
      {"RETURN 1 /* open", 11},  // "/" is division, then "*" starts no operand,
      {"RETURN 'open", 8},
      {"RETURN é", 8},
      {"RETURN 'é' é", 12},
      {"RETURN `a``", 8},  // the doubled backtick leaves the name open
  };
  for (const Case& c : cases) {
    auto outcome = CypherParser::run(Rule::cypher, c.query);
    const auto* error = std::get_if<SyntaxError>(&outcome);
    ASSERT_NE(error, nullptr) << c.query;
    EXPECT_EQ(error->line, 1u) << c.query;
    EXPECT_EQ(error->column, c.column) << c.query << "\n" << error->report();
  }
  // The MATCH (a)-(b) failure names the arrow among the alternatives.
  auto outcome = CypherParser::run(Rule::cypher, "MATCH (a)-(b)");
  const auto& error = std::get<SyntaxError>(outcome);
  EXPECT_NE(std::find(error.expected.begin(), error.expected.end(), Rule::left_arrow),
            error.expected.end());
}

// The plain words at a position: each text once, in the order first noted, whether noted again
// from the same storage or from another, also past the first 64 texts.
TEST(SyntaxReport, PlainWordsListEachTextOnceInTheOrderFirstNoted) {
  // Entries i and i + 80 hold equal text in separate strings. The copies therefore have the same
  // content at different addresses, and deduplication must compare text, not pointers.
  std::vector<std::string> storage;
  for (int i = 0; i < 160; ++i) storage.push_back(std::to_string(i % 80) + "w");  // and copies
  peg::State state;
  std::vector<std::string_view> expected;
  for (int i = 0; i < 80; ++i) {
    // Each round notes an original text at position 7 and the same text at position 8. Only
    // position 7 is queried, so notes at other positions must not leak into its list.
    state.expected_texts.push_back({7, storage[i]});
    state.expected_texts.push_back({8, storage[i]});  // another position
    // Because 7 and 80 share no factor, (i * 7) % 80 visits each copy index from 80 to 159 exactly
    // once, in a shuffled order. For example, i = 1 notes the copy "7w" and i = 2 notes "14w", so
    // "7w" is first noted before the original "7w".
    state.expected_texts.push_back({7, storage[80 + (i * 7) % 80]});
    // storage[i / 2] always repeats a text already noted in this or an earlier round, so it checks
    // that duplicates add nothing.
    state.expected_texts.push_back({7, storage[i / 2]});
    // Mirrors the required rule of first-noted order. The resulting list starts 0w, 1w, 7w, 2w,
    // 14w and ends with all 80 distinct texts, more than 64.
    if (std::find(expected.begin(), expected.end(), storage[i]) == expected.end()) {
      expected.push_back(storage[i]);
    }
    const std::string_view copy = storage[80 + (i * 7) % 80];
    if (std::find(expected.begin(), expected.end(), copy) == expected.end()) {
      expected.push_back(copy);
    }
  }
  // The result compares element by element as string views, so only content and order matter, not
  // which storage the views point into.
  EXPECT_EQ(peg::expected_texts_at(state, 7), expected);
}

// syntax_error_at takes the text, a byte position and the expected and unexpected rules, and
// derives the line, the column, the shown line text and the message. Duplicated rules are listed
// once, and the listed order is not the order given: map_literal, atom, cypher comes out as
// cypher, atom, map_literal. With no rules at all the message is "unknown parsing error".
TEST(SyntaxReport, MessageFormsAndLineRules) {
  struct Case {
    std::string text;
    std::size_t position;
    std::vector<Rule> expected, unexpected;
    std::size_t line, column;
    std::string line_text, message;
  };
  const Case cases[] = {
      {"ab", 1, {}, {}, 1, 2, "ab", "unknown parsing error"},
      {"ab", 1, {}, {Rule::keyword}, 1, 2, "ab", "unexpected keyword"},
      {"ab", 1, {Rule::atom, Rule::EOI, Rule::atom}, {Rule::variable, Rule::keyword}, 1, 2, "ab",
       "unexpected variable or keyword; expected EOI or atom"},
      {"ab", 2, {Rule::map_literal, Rule::atom, Rule::cypher}, {}, 1, 3, "ab",
       "expected cypher, atom, or map_literal"},
      // A lone "\r" is an ordinary character; line breaks vanish unless the position is on one.
      {"a\rb\r\nc", 2, {Rule::atom}, {}, 1, 3, "ab", "expected atom"},
      {"a\rb\r\nc", 3, {Rule::atom}, {}, 1, 4, "a\u240Db\u240D\u240A", "expected atom"},
      {"a\r\nb\nc", 5, {Rule::atom}, {}, 3, 1, "c", "expected atom"},
      {"x\n", 1, {Rule::atom}, {}, 1, 2, "x\u240A", "expected atom"},
      // Columns count characters, not bytes.
      {"\u00e9\u00e9x", 4, {Rule::atom}, {}, 1, 3, "\u00e9\u00e9x", "expected atom"},
      // A byte that starts no well-formed character counts as one.
      {"\u00e9\xC3xy", 4, {Rule::atom}, {}, 1, 4, "\u00e9\xC3xy", "expected atom"},
  };
  for (const Case& c : cases) {
    SyntaxError error = syntax_error_at(c.text, c.position, c.expected, c.unexpected);
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    EXPECT_EQ(error.line_text, c.line_text) << c.text;
    EXPECT_EQ(error.message(), c.message) << c.text;
  }
  // The underline has one space per character before the column, whatever its byte length.
  EXPECT_EQ(syntax_error_at("\u00e9\u00e9x", 4, {Rule::atom}, {}).report(),
            " --> 1:3\n  |\n1 | \u00e9\u00e9x\n  |   ^---\n  |\n  = expected atom");
}

// Nesting of 50000 levels is far past kMaxNestingDepth and must give the nesting message rather
// than a stack overflow, on a 512 KiB stack. The unclosed inputs would otherwise end in syntax
// errors, so the nesting error must be the one reported for them too.
TEST(GrammarNesting, DeepInputGivesTheNestingErrorOnASmallStack) {
  // The EXISTS form is 16 bytes per level: 16 × 50000 = 800000 bytes, under 1048576.
  const std::size_t n = 50000;  // the longest text stays under the 1 MiB limit
  const std::string queries[] = {
      "RETURN " + repeated("(", n) + "1" + repeated(")", n),
      "RETURN " + repeated("[", n) + "1" + repeated("]", n),
      "RETURN " + repeated("{a: ", n) + "1" + repeated("}", n),
      "RETURN " + repeated("(", n),
      "RETURN " + repeated("[", n),
      "MATCH (n {a: " + repeated("EXISTS { (n {a: ", n),
  };
  // Each query gets its own small-stack thread, so one deep run cannot use up stack left over from
  // another.
  for (const std::string& query : queries) {
    on_thread_with_stack(512 * 1024, [&] {
      Result<MatchTree> parsed = CypherParser::parse(Rule::cypher, query);
      ASSERT_FALSE(parsed) << query.substr(0, 20);
      EXPECT_EQ(parsed.error().message, nesting_limit_message());
    });
  }
  // The message embeds the bound itself, so changing kMaxNestingDepth changes the text callers
  // see.
  EXPECT_EQ(nesting_limit_message(), "Query nested too deeply (more than " +
                                         std::to_string(kMaxNestingDepth) + " levels)");
}

// Every form that adds a nesting level is checked on both sides of the bound, on a small stack.
// depth levels must parse, and depth + 1 must give the nesting message.
TEST(GrammarNesting, EveryNestingFormAtTheBoundParsesOnASmallStack) {
  struct Form {
    std::string open, inner, close;
  };
  const Form forms[] = {
      {"(", "1", ")"},
      {"[", "1", "]"},
      {"{a: ", "1", "}"},
      {"CASE WHEN ", "1", " THEN 1 END"},
      {"CASE ", "1", " WHEN 1 THEN 1 END"},
      {"x[", "1", "]"},
      {"x[..", "1", "]"},
      {"f(", "1", ")"},
      {"[x IN ", "l", "]"},
      {"all(x IN ", "l", ")"},
      {"EXISTS { (n {a: ", "1", "}) }"},
      {"EXISTS { MATCH (n) WHERE ", "1", " }"},
      {"COUNT { (n) WHERE ", "1", " }"},
      {"COLLECT { RETURN ", "1", " }"},
      {"(a)-->({k: ", "1", "})"},
      {"[(a)-->() | ", "1", "]"},
  };
  // The RETURN item is one level, so the forms nest one less than the bound.
  const std::size_t depth = kMaxNestingDepth - 1;
  // at_bound wraps form.inner in depth copies of the form, and over adds one more level. For
  // example, with the "(" form, at_bound is "RETURN " followed by depth "(", then "1", then depth
  // ")".
  for (const Form& form : forms) {
    const std::string at_bound =
        "RETURN " + repeated(form.open, depth) + form.inner + repeated(form.close, depth);
    const std::string over =
        "RETURN " + repeated(form.open, depth + 1) + form.inner + repeated(form.close, depth + 1);
    // Each form runs on its own 512 KiB thread, so running out of stack at the bound would crash
    // or fail here rather than pass unnoticed.
    on_thread_with_stack(512 * 1024, [&] {
      Result<MatchTree> parsed = CypherParser::parse(Rule::cypher, at_bound);
      EXPECT_TRUE(parsed) << form.open << (parsed ? "" : parsed.error().message);
      // One level past the bound must fail with the nesting message, not with a syntax report or a
      // crash.
      Result<MatchTree> deeper = CypherParser::parse(Rule::cypher, over);
      ASSERT_FALSE(deeper) << form.open;
      EXPECT_EQ(deeper.error().message, nesting_limit_message());
      // A syntax error after the nesting: the bookkept run that reports it also goes this deep,
      // after the fast run, and with the whole nesting ahead of its failure floor on its own.
      Result<MatchTree> broken = CypherParser::parse(Rule::cypher, at_bound + " RETURN");
      // Appending " RETURN" after nesting that is within the bound must give an ordinary syntax
      // error. The message must differ from the nesting one, because the nesting itself was
      // allowed.
      ASSERT_FALSE(broken) << form.open;
      EXPECT_NE(broken.error().message, nesting_limit_message()) << form.open;
      // The memoised mode, run alone on the same input, must also reach the deep nesting on the
      // small stack and return a SyntaxError.
      EXPECT_TRUE(std::holds_alternative<SyntaxError>(
          CypherParser::run(Rule::cypher, at_bound + " RETURN", ParseMode::memoised)))
          << form.open;
    });
  }
}

}  // namespace
}  // namespace tessark
