// Tree builder and parse entry: built trees asserted through the compact printer, keyword flags
// read in grammatical position, number and range reading, the builder's own error messages on
// hand-made match trees, the depth bound, deep copies, and the name collectors.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/builder.hpp"
#include "parser/limits.hpp"
#include "parser/collect.hpp"
#include "testing/ast_dump.hpp"

namespace tessark {
namespace {

using testing::dump;

// An input text paired with the exact compact dump the builder must produce for it; the cases
// below are checked by looping over arrays of these with EXPECT_EQ.
struct Case {
  const char* input;
  const char* expected;
};

// The whole query as printed, or "error: " and the message.
std::string built(std::string_view query) {
  // Returns the dump on success, or "error: " followed by the message on failure, so one string
  // comparison covers both an expected tree and an unexpected error.
  Result<CypherQuery> result = parse(query);
  if (!result) return "error: " + result.error().message;
  return dump(*result);
}

// The expression of the only item of "RETURN <text>".
std::string built_expression(std::string_view text) {
  // The text becomes the single item of a RETURN, so every expression case is parsed in the same
  // clause position.
  std::string query = "RETURN " + std::string(text);
  Result<CypherQuery> result = parse(query);
  if (!result) return "error: " + result.error().message;
  // Walks from the regular query to its first single query, its return clause and its explicit
  // item list; std::get throws std::bad_variant_access if that first part is not a SinglePart.
  const auto& single = std::get<SingleQuery::SinglePart>(result->as<CypherQuery::Regular>()->first.value);
  const auto& items = single.return_clause->items.as<ReturnItems::Items>()->items;
  // When the text splits into several items, as "a, b" would, the whole query's dump is returned
  // so the mismatch shows what was built.
  if (items.size() != 1) return "not one item: " + dump(*result);
  return dump(items[0].expression);
}

// Operators of one level nest to the left and tighter levels nest inside looser ones. For example,
// "1 - 2 + 3" builds Add(Subtract(1, 2), 3), and "2 ^ 3 ^ 2" folds to the left as well. In "2 * 3
// % 2 ^ 2", modulo sits below multiply and power below modulo, so the result is Multiply(2,
// Modulo(3, Power(2, 2))).
TEST(BuilderExpressions, OperatorLevelsFoldToTheLeft) {
  const Case cases[] = {
      {"a OR b OR c", "Or(Or(a, b), c)"},
      {"a XOR b XOR c", "Xor(Xor(a, b), c)"},
      {"a AND b AND c", "And(And(a, b), c)"},
      {"a AND b OR c XOR d", "Or(And(a, b), Xor(c, d))"},
      {"NOT NOT x = 1", "Not(Not(Equal(x, 1)))"},
      {"NOT n.note = 'NOTE'", "Not(Equal(Prop(n, note), 'NOTE'))"},
      {"a < b < c", "LessThan(LessThan(a, b), c)"},
      {"a < b = c", "Equal(LessThan(a, b), c)"},
      {"a <> b", "NotEqual(a, b)"},
      {"a <= b", "LessThanOrEqual(a, b)"},
      {"a >= b", "GreaterThanOrEqual(a, b)"},
      {"a > b", "GreaterThan(a, b)"},
      {"n.name =~ 'A.*'", "RegexMatch(Prop(n, name), 'A.*')"},
      {"1 - 2 + 3", "Add(Subtract(1, 2), 3)"},
      {"1 + 2 * 3", "Add(1, Multiply(2, 3))"},
      {"(1 + 2) * 3", "Multiply(Add(1, 2), 3)"},
      {"8 / 2 * 2", "Multiply(Divide(8, 2), 2)"},
      {"10 % 3 % 2", "Modulo(Modulo(10, 3), 2)"},
      {"2 ^ 3 ^ 2", "Power(Power(2, 3), 2)"},
      {"2 * 3 % 2 ^ 2", "Multiply(2, Modulo(3, Power(2, 2)))"},
      {"1 - -1", "Subtract(1, Negate(1))"},
      {"1 /* - */ + 2", "Add(1, 2)"},
      {"1 - /* + */ 2 + '-'", "Add(Subtract(1, 2), '-')"},
      {"-x", "Negate(x)"},
      {"x", "x"},
      {"-n.x", "Negate(Prop(n, x))"},
      {"'a' + 'b'", "Add('a', 'b')"},
  };
  // The input is streamed after each failed comparison so the failing case is named in the output.
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// Multi-word operators are recognised regardless of case, spacing, line breaks or comments between
// their words. IS NULL applies to the whole comparison or sum on its left: "a = b IS NULL" gives
// IsNull(Equal(a, b)), and "n.a + 1 IS NULL" gives IsNull(Add(...)).
TEST(BuilderExpressions, ComparisonOperatorsReadFromTheirText) {
  const Case cases[] = {
      {"n.x IN [1, 2]", "In(Prop(n, x), [1, 2])"},
      {"n.name STARTS WITH 'A'", "StartsWith(Prop(n, name), 'A')"},
      {"n.name Starts  With 'A'", "StartsWith(Prop(n, name), 'A')"},
      {"n.name ENDS WITH $p", "EndsWith(Prop(n, name), $p)"},
      {"n.name contains 'x'", "Contains(Prop(n, name), 'x')"},
      {"n.x IS NULL", "IsNull(Prop(n, x))"},
      {"n.x IS NOT NULL", "IsNotNull(Prop(n, x))"},
      {"n.x is\nnull", "IsNull(Prop(n, x))"},
      {"n.x IS /* gap */ NULL", "IsNull(Prop(n, x))"},
      {"n.x IS // line\n NOT /* gap */ NULL", "IsNotNull(Prop(n, x))"},
      {"n.x IS NULL = true", "Equal(IsNull(Prop(n, x)), true)"},
      {"NOT n.x IS NULL", "Not(IsNull(Prop(n, x)))"},
      {"n.a + 1 IS NULL", "IsNull(Add(Prop(n, a), 1))"},
      {"a IS NULL AND b IS NOT NULL", "And(IsNull(a), IsNotNull(b))"},
      {"a IS NULL IS NOT NULL", "IsNotNull(IsNull(a))"},
      {"a = b IS NULL", "IsNull(Equal(a, b))"},  // comparisons fold to the left
      {"(a IS NULL)", "IsNull(a)"},
      {"CASE WHEN a IS NULL THEN 0 ELSE a END", "Case(_, [IsNull(a) -> 0], a)"},
      {"x IN list", "In(x, list)"},
      {"'a' IN n.langs", "In('a', Prop(n, langs))"},
      {"x IN range(1, 3)", "In(x, Call(range, 1, 3))"},
      {"n.name STARTS WITH m.name", "StartsWith(Prop(n, name), Prop(m, name))"},
      {"n.name ENDS WITH toLower(s)", "EndsWith(Prop(n, name), Call(toLower, s))"},
      {"n.name CONTAINS m.name", "Contains(Prop(n, name), Prop(m, name))"},
  };
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// Postfix forms chain in written order: property lookups, indexes, slices with either bound
// omitted, label predicates, map projections and type predicates. Inside a list comprehension, a
// bar that could end a label expression is taken as the projection bar when a projection follows.
// Without one, "[x IN l WHERE x:A|B]" reads B as the projection.
TEST(BuilderExpressions, PostfixOperatorsApplyLeftToRight) {
  const Case cases[] = {
      {"n.a.b", "Prop(Prop(n, a), b)"},
      {"a.b[0].c", "Prop(Index(Prop(a, b), 0), c)"},
      {"[1,2][0]", "Index([1, 2], 0)"},
      {"x[1][2]", "Index(Index(x, 1), 2)"},
      {"n['a']", "Index(n, 'a')"},
      {"$p.x", "Prop($p, x)"},
      {"list[..3]", "Slice(list, _, 3)"},
      {"list[$a..]", "Slice(list, $a, _)"},
      {"list[..]", "Slice(list, _, _)"},
      {"list[1 ..3]", "Slice(list, 1, 3)"},
      {"list[ /* from */ $a .. $b]", "Slice(list, $a, $b)"},
      {"x[1..3]", "Slice(x, 1, 3)"},
      {"x[0..2]", "Slice(x, 0, 2)"},
      {"x[1..]", "Slice(x, 1, _)"},
      {"x[..3]", "Slice(x, _, 3)"},
      {"x[1.. 3]", "Slice(x, 1, 3)"},
      {"collect(n)[0..5]", "Slice(Call(collect, n), 0, 5)"},
      {"x[1.5..2]", "Slice(x, F1.5, 2)"},
      {"list[.. /* to */ $b]", "Slice(list, _, $b)"},
      {"n.`odd key`", "Prop(n, `odd key`)"},
      {"n:Person", "HasLabels(n, :Person)"},
      {"n : Person:`Odd one`", "HasLabels(n, :Person, :`Odd one`)"},
      {"NOT n:Person OR m.x:Match", "Or(Not(HasLabels(n, :Person)), HasLabels(Prop(m, x), :Match))"},
      {"n:A = true", "Equal(HasLabels(n, :A), true)"},
      {"n:A|B AND n:!C", "And(HasLabels(n, :(A|B)), HasLabels(n, :!C))"},
      {"n:A&B", "HasLabels(n, :A, :B)"},
      {"p {.name, .*, born: p.born + 1, m, `end`: 1}", "p{.name, .*, born: Add(Prop(p, born), 1), m, `end`: 1}"},
      {"p{}", "p{}"},
      // || sits with + and -; type predicates with IS NULL
      {"a || b + c || d", "Concatenate(Add(Concatenate(a, b), c), d)"},
      {"a || b * c = d", "Equal(Concatenate(a, Multiply(b, c)), d)"},
      {"x IS :: INTEGER", "IsType(x, INTEGER)"},
      {"x is not :: string AND y", "And(IsNotType(x, STRING), y)"},
      {"x :: LIST < INTEGER NOT NULL > NOT NULL", "IsType(x, LIST<INTEGER NOT NULL> NOT NULL)"},
      {"x IS TYPED int|float|any<string|date> = true",
       "Equal(IsType(x, INT | FLOAT | ANY<STRING | DATE>), true)"},
      {"x :: ZONED DATETIME IS NULL", "IsNull(IsType(x, ZONED DATETIME))"},
      {"x :: TIMESTAMP WITHOUT TIME ZONE", "IsType(x, TIMESTAMP WITHOUT TIME ZONE)"},
      {"x IS NOT TYPED ANY PROPERTY VALUE", "IsNotType(x, ANY PROPERTY VALUE)"},
      {"[x IN l WHERE x :: INTEGER | x]", "ListComp(x, l, IsType(x, INTEGER), x)"},
      {"p { .match }.match", "Prop(p{.match}, match)"},
      {"(a {k: 1})", "a{k: 1}"},
      {"[(a)-->(b) | b {.x}]", "PatternComprehension{(a)-[]->(b) | b{.x}}"},
      // a bar that can close a comprehension is the comprehension's
      {"[x IN l WHERE x:A | x]", "ListComp(x, l, HasLabels(x, :A), x)"},
      {"[x IN l WHERE x:A|B | x.name]", "ListComp(x, l, HasLabels(x, :(A|B)), Prop(x, name))"},
      {"[x IN l WHERE x:A|B]", "ListComp(x, l, HasLabels(x, :A), B)"},
      {"[x IN l WHERE x:(A|B)]", "ListComp(x, l, HasLabels(x, :(A|B)), _)"},
      {"[(a)-->(b) WHERE b:A | b]", "PatternComprehension{(a)-[]->(b) WHERE HasLabels(b, :A) | b}"},
      {"reduce(acc = 0, x IN xs | acc + x)", "Reduce(acc = 0, x IN xs | Add(acc, x))"},
      {"REDUCE ( s = '', w IN [1] | s + w ).x", "Prop(Reduce(s = '', w IN [1] | Add(s, w)), x)"},
      {"reduce(a)", "Call(reduce, a)"},
  };
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// Atoms and literals. Map literals keep the last value of a repeated key and print their keys
// sorted, so "{b: 1, a: [1,2]}" dumps as "{a: [1, 2], b: 1}". DISTINCT counts only as a keyword,
// not inside a comment or string. all/any/none/single become quantifiers only with the "x IN list"
// form and stay calls otherwise. A parenthesised node alone is its variable, while a path with a
// relationship becomes an Exists predicate.
TEST(BuilderExpressions, AtomsAndLiterals) {
  const Case cases[] = {
      {"$param", "$param"},
      {"$1", "$1"},
      {"'a\\\\nb'", "'a\\nb'"},
      {"\"it's\"", "'it's'"},
      {"''", "''"},
      {"TRUE", "true"},
      {"true", "true"},
      {"True", "true"},
      {"false", "false"},
      {"NULL", "null"},
      {"[]", "[]"},
      {"[1, 'a', [2]]", "[1, 'a', [2]]"},
      {"{}", "{}"},
      {"{a: 1, a: 2}", "{a: 2}"},
      {"{b: 1, a: [1,2]}", "{a: [1, 2], b: 1}"},
      {"count(*)", "CountStar"},
      {"COUNT ( * )", "CountStar"},
      {"count(n)", "Call(count, n)"},
      {"count (n)", "Call(count, n)"},
      {"count(DISTINCT n)", "Call(count, DISTINCT, n)"},
      {"count( distinct n)", "Call(count, DISTINCT, n)"},
      {"count(/* DISTINCT */ n)", "Call(count, n)"},
      {"f('DISTINCT')", "Call(f, 'DISTINCT')"},
      {"f()", "Call(f)"},
      {"f(DISTINCT)", "Call(f, DISTINCT)"},
      {"toUpper(a, b)", "Call(toUpper, a, b)"},
      {"my.lib.total([1])", "Call(my.lib.total, [1])"},
      {"exists(n.x)", "Call(exists, Prop(n, x))"},
      {"all(x)", "Call(all, x)"},
      {"CASE WHEN a THEN b END", "Case(_, [a -> b], _)"},
      {"CASE x WHEN 1 THEN 'a' ELSE 'b' END", "Case(x, [1 -> 'a'], 'b')"},
      {"CASE n.x WHEN 1 THEN 'a' END", "Case(Prop(n, x), [1 -> 'a'], _)"},
      {"case /* c */ when a then b when c then d else e end", "Case(_, [a -> b, c -> d], e)"},
      {"CASE WHEN a THEN 'ELSE' END", "Case(_, [a -> 'ELSE'], _)"},
      {"CASE whenever WHEN 1 THEN 2 END", "Case(whenever, [1 -> 2], _)"},
      {"CASE elsewhere WHEN 1 THEN 2 END", "Case(elsewhere, [1 -> 2], _)"},
      {"[x IN list WHERE x > 1 | x * 2]", "ListComp(x, list, GreaterThan(x, 1), Multiply(x, 2))"},
      {"[x IN list | x.name]", "ListComp(x, list, _, Prop(x, name))"},
      {"[x IN list]", "ListComp(x, list, _, _)"},
      {"[x IN [1,2]]", "ListComp(x, [1, 2], _, _)"},
      {"[x IN list, 2]", "[In(x, list), 2]"},
      {"trueValue", "trueValue"},
      {"[nullable, falsehood, true]", "[nullable, falsehood, true]"},
      {"count(distinctName)", "Call(count, distinctName)"},
      {"all(x IN list WHERE x > 0)", "QuantifierAll(x, list, GreaterThan(x, 0))"},
      {"ALL(x IN list)", "QuantifierAll(x, list, _)"},
      {"any (x IN l)", "QuantifierAny(x, l, _)"},
      {"None(x IN l WHERE x)", "QuantifierNone(x, l, x)"},
      {"single(x IN l)", "QuantifierSingle(x, l, _)"},
      {"EXISTS { (n)-[:KNOWS]->() }", "Exists{(n)-[:KNOWS]->()}"},
      {"EXISTS { (a), (b) }", "Exists{(a), (b)}"},
      {"[EXISTS { (a) }, 1]", "[Exists{(a)}, 1]"},
      {"EXISTS { (a)-->(b) WHERE b.x > 1 }", "Exists{(a)-[]->(b) WHERE GreaterThan(Prop(b, x), 1)}"},
      {"EXISTS { MATCH (a)-->(b) RETURN b }", "Exists{Single[MATCH (a)-[]->(b) RETURN b]}"},
      {"exists {match (a) where a.x}", "Exists{Single[MATCH (a) WHERE Prop(a, x)]}"},
      {"COUNT { (a)-[:R]->() } > 1", "GreaterThan(CountSubquery{(a)-[:R]->()}, 1)"},
      {"count{ MATCH (a) WHERE a.x RETURN a }", "CountSubquery{Single[MATCH (a) WHERE Prop(a, x) RETURN a]}"},
      {"COLLECT { MATCH (a) RETURN a.x }", "CollectSubquery{Single[MATCH (a) RETURN Prop(a, x)]}"},
      {"count(*) + count(x)", "Add(CountStar, Call(count, x))"},
      {"collect(x)", "Call(collect, x)"},
      // pattern predicates: a path with at least one relationship
      {"(a)-[:R]->(b)", "Exists{(a)-[:R]->(b)}"},
      {"NOT (a)<--()", "Not(Exists{(a)<-[]-()})"},
      {"(a)", "a"},
      {"(a) AND (a)--(:L {k: 1})", "And(a, Exists{(a)-[]-(:L {k: 1})})"},
      {"exists((a)-->(b))", "Call(exists, Exists{(a)-[]->(b)})"},
      {"exists(a.b)", "Call(exists, Prop(a, b))"},
      {"(a) - (b)", "Subtract(a, b)"},
      // pattern comprehensions
      {"[(a)-[:R]->(b) | b.name]", "PatternComprehension{(a)-[:R]->(b) | Prop(b, name)}"},
      {"[p = (a)-->(b) WHERE b.x | p]", "PatternComprehension{p = (a)-[]->(b) WHERE Prop(b, x) | p}"},
      {"[(a), (b)]", "[a, b]"},
      {"EXISTS { p = shortestPath((a)-[:R*]-(b)) }", "Exists{p = shortestPath((a)-[:R *..]-(b))}"},
      {"EXISTS { allshortestpaths((a)-->(b)) }", "Exists{allShortestPaths((a)-[]->(b))}"},
  };
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// Decimal and hex literals that overflow a signed 64-bit integer dump as 0. Minus is a separate
// unary operator, so "-9223372036854775808" is Negate applied to the overflowed literal, which
// gives Negate(0).
TEST(BuilderExpressions, IntegerLiterals) {
  const Case cases[] = {
      {"0", "0"},
      {"42", "42"},
      {"0x1F", "31"},
      {"0o17", "15"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "0"},
      {"-9223372036854775808", "Negate(0)"},
      {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
      {"0x8000000000000000", "0"},
      {"99999999999999999999", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// Calls the number readers directly. As asserted here, a lowercase "0o" prefix reads octal while
// "0O17" gives 0. A sign is accepted only before the digits and only once, so "-0x10" gives 0
// while "0x-10" gives -16. Bad text gives 0.
TEST(BuilderExpressions, NumberReaders) {
  struct IntegerCase {
    const char* text;
    std::int64_t value;
  };
  const IntegerCase integers[] = {
      {"0x1f", 31}, {"0X1F", 31}, {"0o17", 15}, {"0O17", 0}, {"0o8", 0}, {"0x", 0},
      {"0o", 0},    {"", 0},      {"12a", 0},   {"+5", 5},   {"-5", -5}, {"-0x10", 0},
      {"0x-10", -16}, {"+-5", 0},
  };
  for (const IntegerCase& c : integers) EXPECT_EQ(read_integer_literal(c.text), c.value) << c.text;

  struct FloatCase {
    const char* text;
    double value;
  };
  // Float cases: an exponent too small underflows to 0.0 and one too large gives infinity, rather
  // than an error.
  const FloatCase floats[] = {
      {"1.5", 1.5},   {"1.", 1.0},        {"1.5e3", 1500.0},   {"0.25e-3", 0.00025},
      {"2.E10", 2e10}, {"1.5E+2", 150.0}, {"abc", 0.0},        {"", 0.0},
      {"1e-999", 0.0}, {"1.0e999", std::numeric_limits<double>::infinity()},
      {"713.8921e22", 0x1.79ee6bb424dfbp+82},  // one unit off with 32-bit x86's own reading
  };
  for (const FloatCase& c : floats) EXPECT_EQ(read_float_literal(c.text), c.value) << c.text;
  // In dumps, float literals carry an F prefix and print in shortest form, so 1.5e3 shows as F1500
  // and "1." as F1.
  EXPECT_EQ(built_expression("1.5e3"), "F1500");
  EXPECT_EQ(built_expression("1."), "F1");
}

// Integer or float as Cypher types them: an exponent or a point makes a float.
TEST(BuilderExpressions, NumberKinds) {
  // "0x1e5" stays an integer because e is a hex digit there: 1*256 + 14*16 + 5 = 485.
  const Case cases[] = {
      {"1e9", "F1e+09"}, {"1E-3", "F0.001"}, {".5", "F0.5"},   {"2.5e10", "F2.5e+10"},
      {"-.5", "Negate(F0.5)"}, {"0e0", "F0"},      {"1.e2", "F100"}, {"12", "12"},
      {"0x1e5", "485"},
  };
  for (const Case& c : cases) EXPECT_EQ(built_expression(c.input), c.expected) << c.input;
}

// The value of a string literal has its escapes resolved.
TEST(BuilderExpressions, StringEscapes) {
  // The expected strings are literal values after escape resolution, not dumps. A surrogate pair
  // joins into one code point, while an unpaired surrogate or a code point above U+10FFFF becomes
  // U+FFFD. Comment markers inside quotes are plain text.
  const Case cases[] = {
      {"'It\\'s'", "It's"},
      {"\"say \\\"hi\\\"\"", "say \"hi\""},
      {"'\\\"'", "\""},
      {"\"\\'\"", "'"},
      {"'C:\\\\'", "C:\\"},
      {"'a\\\\nb'", "a\\nb"},
      {"'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
      {"'\\u00e9t\\u00C9'", "\u00e9t\u00c9"},
      {"'\\U0001F600'", "\U0001F600"},
      {"'\\uD83D\\uDE00'", "\U0001F600"},  // a surrogate pair is one character
      {"'\\uD83Dx'", "\uFFFDx"},             // a lone surrogate is no character
      {"'\\uDE00\\uD83D'", "\uFFFD\uFFFD"},
      {"'\\U00110000'", "\uFFFD"},
      {"'\\u0041\\U00000042'", "AB"},
      {"'/* not a comment */ // nor this'", "/* not a comment */ // nor this"},
      {"''", ""},
  };
  // Parses each case itself instead of using built_expression, because it reads the literal's
  // value rather than its printed form.
  for (const Case& c : cases) {
    Result<CypherQuery> query = parse("RETURN " + std::string(c.input));
    ASSERT_TRUE(query) << c.input << "\n" << query.error().message;
    const auto& single = std::get<SingleQuery::SinglePart>(query->as<CypherQuery::Regular>()->first.value);
    const Expr& item = single.return_clause->items.as<ReturnItems::Items>()->items[0].expression;
    // as<StringLiteral>() yields null when the item is not a string literal, and the ASSERT_NE
    // below stops the case before that null is dereferenced.
    const auto* literal = item.as<StringLiteral>();
    ASSERT_NE(literal, nullptr) << c.input;
    EXPECT_EQ(literal->value, c.expected) << c.input;
  }
}

// In the dumps, Single[...] is a query with one part, and Multi[...] separates its WITH stages
// with " | ". A WITH with nothing after it leaves an empty last stage. UNION and UNION ALL join
// single queries in written order. A trailing semicolon is dropped, and EXPLAIN or PROFILE prefix
// the whole query. Keywords such as order or explain still serve as aliases.
TEST(BuilderQueries, ShapesAndProjections) {
  const Case cases[] = {
      {"MATCH (n) RETURN n", "Single[MATCH (n) RETURN n]"},
      {"MATCH (n) CALL { WITH n MATCH (n)-->(m) RETURN m } RETURN m",
       "Single[MATCH (n) CALL {Multi[WITH n | MATCH (n)-[]->(m) RETURN m]} RETURN m]"},
      {"CALL (a, `b`) { RETURN 1 AS x } CALL (*) { RETURN 2 AS y } CALL () { RETURN 3 AS z } RETURN x",
       "Single[CALL (a, `b`) {Single[RETURN 1 AS x]} CALL (*) {Single[RETURN 2 AS y]} "
       "CALL () {Single[RETURN 3 AS z]} RETURN x]"},
      {"MATCH (n) RETURN n UNION MATCH (m:Ball) RETURN m",
       "Single[MATCH (n) RETURN n] UNION Single[MATCH (m:Ball) RETURN m]"},
      {"MATCH (n) RETURN n UNION ALL MATCH (m) RETURN m",
       "Single[MATCH (n) RETURN n] UNION ALL Single[MATCH (m) RETURN m]"},
      {"RETURN 1 UNION RETURN 2 union /* c */ all RETURN 3",
       "Single[RETURN 1] UNION Single[RETURN 2] UNION ALL Single[RETURN 3]"},
      {"RETURN 1 UNION RETURN all(x IN l)",
       "Single[RETURN 1] UNION Single[RETURN QuantifierAll(x, l, _)]"},
      {"RETURN count(DISTINCT n)", "Single[RETURN Call(count, DISTINCT, n)]"},
      {"RETURN DISTINCT n", "Single[RETURN DISTINCT n]"},
      {"return distinct n", "Single[RETURN DISTINCT n]"},
      {"RETURN distinctName", "Single[RETURN distinctName]"},
      {"RETURN *, n.x AS y", "Single[RETURN *, Prop(n, x) AS y]"},
      {"MATCH (n) WITH *, n.x AS y RETURN y", "Multi[MATCH (n) WITH *, Prop(n, x) AS y | RETURN y]"},
      {"MATCH (n) WITH DISTINCT * WHERE n.x > 1 RETURN n",
       "Multi[MATCH (n) WITH DISTINCT * WHERE GreaterThan(Prop(n, x), 1) | RETURN n]"},
      {"RETURN /* DISTINCT */ n", "Single[RETURN n]"},
      {"RETURN 'DISTINCT'", "Single[RETURN 'DISTINCT']"},
      {"RETURN 1 AS x;", "Single[RETURN 1 AS x]"},
      {"RETURN *", "Single[RETURN *]"},
      {"MATCH (n) WITH * RETURN n", "Multi[MATCH (n) WITH * | RETURN n]"},
      {"WITH DISTINCT n RETURN n", "Multi[WITH DISTINCT n | RETURN n]"},
      {"WITH n, count(DISTINCT m) AS c RETURN c",
       "Multi[WITH n, Call(count, DISTINCT, m) AS c | RETURN c]"},
      {"MATCH (n) RETURN n ORDER BY n.description",
       "Single[MATCH (n) RETURN n ORDER BY Prop(n, description)]"},
      {"MATCH (n) RETURN n ORDER BY n.x DESC", "Single[MATCH (n) RETURN n ORDER BY Prop(n, x) DESC]"},
      {"MATCH (n) RETURN n ORDER BY n.x descending",
       "Single[MATCH (n) RETURN n ORDER BY Prop(n, x) DESC]"},
      {"MATCH (n) RETURN n ORDER BY n.x ASC, n.y Desc, n.z ascending",
       "Single[MATCH (n) RETURN n ORDER BY Prop(n, x), Prop(n, y) DESC, Prop(n, z)]"},
      {"MATCH (n) RETURN n ORDER BY desc_order /* DESC */",
       "Single[MATCH (n) RETURN n ORDER BY desc_order]"},
      {"MATCH (n) RETURN n ORDER BY n.x DESC SKIP 1 LIMIT 10",
       "Single[MATCH (n) RETURN n ORDER BY Prop(n, x) DESC SKIP 1 LIMIT 10]"},
      {"MATCH (a) WITH a MATCH (b) WITH b RETURN b",
       "Multi[MATCH (a) WITH a | MATCH (b) WITH b | RETURN b]"},
      {"MATCH (n) WITH n MATCH (m) RETURN m", "Multi[MATCH (n) WITH n | MATCH (m) RETURN m]"},
      {"WITH 1 AS x", "Multi[WITH 1 AS x | ]"},
      {"WITH 1 AS x WITH x RETURN x", "Multi[WITH 1 AS x | WITH x | RETURN x]"},
      {"MATCH (n) WITH n ORDER BY n.x LIMIT 5 WHERE n.y > 1 RETURN n",
       "Multi[MATCH (n) WITH n ORDER BY Prop(n, x) LIMIT 5 WHERE GreaterThan(Prop(n, y), 1) | "
       "RETURN n]"},
      {"CREATE (n)", "Single[CREATE (n)]"},
      {"MATCH (n) CREATE (m) RETURN m", "Single[MATCH (n) CREATE (m) RETURN m]"},
      {"MATCH (n)", "Single[MATCH (n)]"},
      {"CALL db.labels() YIELD label", "Single[CALL db.labels() YIELD label]"},
      {"CALL db.labels() YIELD label AS l, x", "Single[CALL db.labels() YIELD label AS l, x]"},
      {"CALL my.proc(1, 'a') YIELD label RETURN label",
       "Single[CALL my.proc(1, 'a') YIELD label RETURN label]"},
      {"UNWIND [1, 2] AS x RETURN x", "Single[UNWIND [1, 2] AS x RETURN x]"},
      {"optional MatCH (n) RETURN n", "Single[OPTIONAL MATCH (n) RETURN n]"},
      {"MATCH (n) WHERE n.x = 'OPTIONAL' RETURN n",
       "Single[MATCH (n) WHERE Equal(Prop(n, x), 'OPTIONAL') RETURN n]"},
      {"optional/* c */MATCH (n)", "Single[OPTIONAL MATCH (n)]"},
      {"MATCH (n) WHERE n.x = 1 RETURN n", "Single[MATCH (n) WHERE Equal(Prop(n, x), 1) RETURN n]"},
      {"RETURN 1 AS order", "Single[RETURN 1 AS order]"},
      {"EXPLAIN MATCH (n) RETURN n", "EXPLAIN Single[MATCH (n) RETURN n]"},
      {"/* c */ profile RETURN 1", "PROFILE Single[RETURN 1]"},
      {"RETURN 1 AS explain", "Single[RETURN 1 AS explain]"},
      {"LOAD CSV FROM 'file:///a.csv' AS line RETURN line[0]",
       "Single[LOAD CSV FROM 'file:///a.csv' AS line RETURN Index(line, 0)]"},
      {"load csv with headers from $url AS row FIELDTERMINATOR '\\t' CREATE (n {name: row.name})",
       "Single[LOAD CSV WITH HEADERS FROM $url AS row FIELDTERMINATOR '\t' CREATE (n {name: Prop(row, name)})]"},
      {"MATCH (n:L) USING INDEX n:L(p) USING TEXT INDEX SEEK n:L(a, b) WHERE n.p = 1 RETURN n",
       "Single[MATCH (n:L) USING INDEX n:L(p) USING TEXT INDEX SEEK n:L(a, b) WHERE Equal(Prop(n, p), 1) RETURN n]"},
      {"MATCH (a), (b) USING JOIN ON a, b USING SCAN a:L USING POINT INDEX b:M(q) RETURN a",
       "Single[MATCH (a), (b) USING JOIN ON a, b USING SCAN a:L USING POINT INDEX b:M(q) RETURN a]"},
      {"CALL { CREATE (n) } IN TRANSACTIONS", "Single[CALL {Single[CREATE (n)]} IN TRANSACTIONS]"},
      {"CALL (x) { CREATE (n) } IN TRANSACTIONS OF 10 ROWS ON ERROR CONTINUE",
       "Single[CALL (x) {Single[CREATE (n)]} IN TRANSACTIONS OF 10 ROWS ON ERROR CONTINUE]"},
      {"CALL { CREATE (n) } IN TRANSACTIONS ON ERROR FAIL",
       "Single[CALL {Single[CREATE (n)]} IN TRANSACTIONS ON ERROR FAIL]"},
  };
  for (const Case& c : cases) EXPECT_EQ(built(c.input), c.expected) << c.input;
}

// Updating clauses. As the MERGE case with both actions shows, ON MATCH actions print before ON
// CREATE actions whatever order they were written in. Repeated ON MATCH actions stay separate
// entries.
TEST(BuilderQueries, UpdatingClauses) {
  const Case cases[] = {
      {"MATCH p = (a)-->(b) FOREACH (n IN nodes(p) | SET n.seen = true CREATE (n)-[:R]->(:M))",
       "Single[MATCH p = (a)-[]->(b) FOREACH (n IN Call(nodes, p) | SET n.seen = true CREATE (n)-[:R]->(:M))]"},
      {"FOREACH (x IN [1] | FOREACH (y IN [x] | MERGE (:N {v: y})))",
       "Single[FOREACH (x IN [1] | FOREACH (y IN [x] | MERGE (:N {v: y})))]"},
      {"MATCH (n) SET n.s = 'a+=b'", "Single[MATCH (n) SET n.s = 'a+=b']"},
      {"MATCH (n) SET n += {a: 1}", "Single[MATCH (n) SET n += {a: 1}]"},
      {"MATCH (n) SET n /* = */ += {a: 1}", "Single[MATCH (n) SET n += {a: 1}]"},
      {"MATCH (n) SET n = {a: 1}", "Single[MATCH (n) SET n = {a: 1}]"},
      {"MATCH (n) SET n:A:B", "Single[MATCH (n) SET n:A:B]"},
      {"MATCH (n) SET n.x = 1, n.y = 2 RETURN n", "Single[MATCH (n) SET n.x = 1, n.y = 2 RETURN n]"},
      {"MATCH (n) SET n.a.b = 1", "Single[MATCH (n) SET n.a.b = 1]"},
      {"SET n.x = 1", "Single[SET n.x = 1]"},
      {"MATCH (n) REMOVE n.x, n:A", "Single[MATCH (n) REMOVE n.x, n:A]"},
      {"MATCH (n) REMOVE n:A:B", "Single[MATCH (n) REMOVE n:A:B]"},
      {"DELETE n", "Single[DELETE n]"},
      {"MATCH (a), (b) DELETE a, b", "Single[MATCH (a), (b) DELETE a, b]"},
      {"detach delete n", "Single[DETACH DELETE n]"},
      {"MATCH (n) DETACH DELETE n", "Single[MATCH (n) DETACH DELETE n]"},
      {"MERGE (n:A) ON CREATE SET n.matched = true", "Single[MERGE (n:A) ON CREATE SET n.matched = true]"},
      {"MERGE (n:A) ON MATCH SET n.created = 1", "Single[MERGE (n:A) ON MATCH SET n.created = 1]"},
      {"MERGE (n:A {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2",
       "Single[MERGE (n:A {id: 1}) ON MATCH SET n.m = 2 ON CREATE SET n.c = 1]"},
      {"MERGE (n) ON MATCH SET n.a = 1 on /* c */ match SET n.b = 2, n.c = 3",
       "Single[MERGE (n) ON MATCH SET n.a = 1 ON MATCH SET n.b = 2, n.c = 3]"},
      {"MERGE (a)-[:R]->(b)", "Single[MERGE (a)-[:R]->(b)]"},
  };
  for (const Case& c : cases) EXPECT_EQ(built(c.input), c.expected) << c.input;
}

// Relationship forms normalise in the dump. "<-->" prints as "<-[]-". A bare "*" prints as "*..",
// and "*3" as "*3..3". A bound too large for the reader, or written in hex or octal, is dropped:
// "*0x3" gives "*.." and "*0o3..4" gives "*..4".
TEST(BuilderPatterns, NodesRelationshipsAndRanges) {
  const Case cases[] = {
      {"(a)-[:KNOWS]->(b)", "(a)-[:KNOWS]->(b)"},
      {"(a)<-[r]-(b)", "(a)<-[r]-(b)"},
      {"(a)-[r]-(b)", "(a)-[r]-(b)"},
      {"(a)--(b)", "(a)-[]-(b)"},
      {"(a)-->(b)", "(a)-[]->(b)"},
      {"(a)<--(b)", "(a)<-[]-(b)"},
      {"(a)<-->(b)", "(a)<-[]-(b)"},
      {"(a) - [r] -> (b)", "(a)-[r]->(b)"},
      {"(a) < - [r] - (b)", "(a)<-[r]-(b)"},
      {"(a)-[r]-  (b)", "(a)-[r]-(b)"},
      {"(a)--/* > */(b)", "(a)-[]-(b)"},
      {"(a)-[*]->(b)", "(a)-[*..]->(b)"},
      {"(a)-[*3]->(b)", "(a)-[*3..3]->(b)"},
      {"(a)-[*1..3]->(b)", "(a)-[*1..3]->(b)"},
      {"(a)-[*2..]->(b)", "(a)-[*2..]->(b)"},
      {"(a)-[*..5]->(b)", "(a)-[*..5]->(b)"},
      {"(a)-[:R* .. 2]->(b)", "(a)-[:R *..2]->(b)"},
      {"(a)-[:R * 1 .. 2]->(b)", "(a)-[:R *1..2]->(b)"},
      {"(a)-[*99999999999999999999]->(b)", "(a)-[*..]->(b)"},
      {"(a)-[*1..99999999999999999999]->(b)", "(a)-[*1..]->(b)"},
      {"(a)-[*0x3]->(b)", "(a)-[*..]->(b)"},
      {"(a)-[*0o3..4]->(b)", "(a)-[*..4]->(b)"},
      {"(a)-[ r :R *1..2 {x: 1} ]->(b)", "(a)-[r:R *1..2 {x: 1}]->(b)"},
      {"(a)-[:A|B]->(b)", "(a)-[:A|B]->(b)"},
      {"(a)<-[:R|:S]-(b)", "(a)<-[:R|S]-(b)"},
      {"(n:Person:Movie {name: 'x'})", "(n:Person:Movie {name: 'x'})"},
      {"(n $props)", "(n $props)"},
      {"(n : A)", "(n:A)"},
      {"(:Person)", "(:Person)"},
      {"()", "()"},
      {"(n {})", "(n {})"},
      {"p = (a)-->(b)", "p = (a)-[]->(b)"},
      {"(a), (b)-->(c)", "(a), (b)-[]->(c)"},
      {"(n)-[:R]->(m)<-[:S]-(o)", "(n)-[:R]->(m)<-[:S]-(o)"},
      {"(`my var`:`My Label`)-[`r`:`REL TYPE`]->(b)", "(`my var`:`My Label`)-[`r`:`REL TYPE`]->(b)"},
      {"(a)-[r:KNOWS {since: 2020}]->(b)", "(a)-[r:KNOWS {since: 2020}]->(b)"},
      {"(a)-[r $p]->(b)", "(a)-[r $p]->(b)"},
      // label expressions: & and : bind tighter than |, ! tighter than both; a plain list of
      // labels stays a list
      {"(n:A|B)", "(n:(A|B))"},
      {"(n:A|:B)", "(n:(A|B))"},
      {"(n:!A)", "(n:!A)"},
      {"(n:A&B)", "(n:A:B)"},
      {"(n:(A))", "(n:A)"},
      {"(n:%)", "(n:%)"},
      {"(n:A|B&!C)", "(n:(A|(B&!C)))"},
      {"(n:A&B|C:D)", "(n:((A&B)|(C&D)))"},
      {"(n: ! ! A /* | */ & (B | %) {x: 1})", "(n:(!!A&(B|%)) {x: 1})"},
      {"(:A|B)-[:R]->(m:!C)", "(:(A|B))-[:R]->(m:!C)"},
  };
  // Each pattern is parsed as the whole pattern of a MATCH, and the expectation is wrapped the
  // same way.
  for (const Case& c : cases) {
    EXPECT_EQ(built("MATCH " + std::string(c.input)), "Single[MATCH " + std::string(c.expected) + "]")
        << c.input;
  }
}

// text() keeps a name exactly as written, backticks included. value() strips the outer backticks
// and turns each doubled backtick into one, for example "`a``b`" becomes a`b and "````" becomes a
// single backtick.
TEST(BuilderNames, AsWrittenAndTheirValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"n", "n"}, {"`n`", "n"}, {"`My Label`", "My Label"}, {"`a``b`", "a`b"},
      {"``", ""}, {"````", "`"}, {"`x```", "x`"}, {"`é c`", "é c"},
  };
  Arena arena;
  for (const auto& [written, value] : cases) {
    const Name name(arena, written);
    EXPECT_EQ(name.text(), written);
    EXPECT_EQ(name.value(), value) << written;
  }
  // Through the builder: every kind of name keeps both forms.
  Result<CypherQuery> query = parse("MATCH p = (`a b`:`L``x`)-[`r`:`T T`]->() RETURN `a b`.`k k` AS `o`");
  ASSERT_TRUE(query) << query.error().message;
  const auto& single = *query->as<CypherQuery::Regular>()->first.as<SingleQuery::SinglePart>();
  const auto& part = single.reading_clauses.at(0).as<ReadingClause::Match>()->pattern.parts.at(0);
  EXPECT_EQ(part.start.variable->value(), "a b");
  EXPECT_EQ(part.start.labels.at(0).value(), "L`x");
  EXPECT_EQ(part.start.labels.at(0).text(), "`L``x`");
  EXPECT_EQ(part.chain.at(0).relationship.variable->value(), "r");
  EXPECT_EQ(part.chain.at(0).relationship.rel_types.at(0).value(), "T T");
  const ReturnItem& item = single.return_clause->items.as<ReturnItems::Items>()->items.at(0);
  EXPECT_EQ(item.alias->value(), "o");
  const auto& access = *item.expression.as<PropertyAccess>();
  EXPECT_EQ(access.key.value(), "k k");
  EXPECT_EQ(access.expression->as<Variable>()->name.value(), "a b");
  // Map keys are unique by value; the first written form stays, the last value wins.
  EXPECT_EQ(built("RETURN {a: 1, `a`: 2}"), "Single[RETURN {a: 2}]");
  // The same for a map past the small-map sort: keys written in reverse, one written again.
  std::string written = "RETURN {";
  for (int i = 19; i >= 0; --i) written.append("k1").append(i < 10 ? "0" : "").append(std::to_string(i)).append(": ").append(std::to_string(i)).append(", ");
  written += "`k105`: 99}";
  // The expected map lists k100 to k119 ascending, with k105 showing 99 and its first, unquoted
  // spelling.
  std::string expected = "Single[RETURN {";
  for (int i = 0; i < 20; ++i) {
    if (i > 0) expected += ", ";
    expected.append("k1").append(i < 10 ? "0" : "").append(std::to_string(i)).append(": ").append(std::to_string(i == 5 ? 99 : i));
  }
  EXPECT_EQ(built(written), expected + "}]");
}

// A bare "-->" leaves every optional field of its relationship empty and only sets the direction
// to Outgoing.
TEST(BuilderPatterns, FieldsOfOneStep) {
  Result<CypherQuery> query = parse("MATCH p = (a)-->(b) RETURN p");
  ASSERT_TRUE(query) << query.error().message;
  const auto& single = *query->as<CypherQuery::Regular>()->first.as<SingleQuery::SinglePart>();
  const auto& part = single.reading_clauses.at(0).as<ReadingClause::Match>()->pattern.parts.at(0);
  ASSERT_TRUE(part.variable);
  EXPECT_EQ(part.variable->text(), "p");
  ASSERT_EQ(part.chain.size(), 1u);
  const RelationshipPattern& rel = part.chain[0].relationship;
  EXPECT_FALSE(rel.variable);
  EXPECT_TRUE(rel.rel_types.empty());
  EXPECT_FALSE(rel.length);
  EXPECT_FALSE(rel.properties);
  EXPECT_EQ(rel.direction, Direction::Outgoing);
}

// The six-line syntax-error report for a failure at line:column of `line_text`.
std::string report(std::size_t line, std::size_t column, std::string_view line_text,
                   std::string_view message) {
  // The gutter is as many spaces as the line number has digits, so the bars align under "1 |" or
  // "12 |".
  std::string gutter(std::to_string(line).size(), ' ');
  std::string underline;
  for (std::size_t i = 0; i + 1 < column && i < line_text.size(); ++i) {
    underline += line_text[i] == '\t' ? '\t' : ' ';
  }
  // The report's six lines are: "--> line:column", an empty bar, the numbered source line, the
  // caret line, another empty bar, and "= message".
  return gutter + "--> " + std::to_string(line) + ":" + std::to_string(column) + "\n" + gutter +
         " |\n" + std::to_string(line) + " | " + std::string(line_text) + "\n" + gutter + " | " +
         underline + "^---\n" + gutter + " |\n" + gutter + " = " + std::string(message);
}

// The message quotes the query from its first ':' to the end, so "MATCH (n) SET n:A|B" quotes
// ":A|B". An & list is still accepted and prints as a plain label list.
TEST(BuilderQueries, SetAndRemoveTakeNoLabelExpression) {
  for (const char* query : {"MATCH (n) SET n:A|B", "MATCH (n) REMOVE n:!A"}) {
    Result<CypherQuery> result = parse(query);
    ASSERT_FALSE(result) << query;
    const std::string labels = std::string(query).substr(std::string(query).find(':'));
    EXPECT_EQ(result.error().message, "Invalid input '" + labels +
                                          "': SET and REMOVE take labels as :A:B, not a label expression");
  }
  EXPECT_EQ(built("MATCH (n) SET n:A&B"), "Single[MATCH (n) SET n:A:B]");
}

// Column 10 is the R of RETURN, the first character after "(n " that cannot continue the node
// pattern.
TEST(BuilderQueries, SyntaxErrorIsTheReportWithoutPrefix) {
  const std::string query = "MATCH (n RETURN n";
  Result<CypherQuery> result = parse(query);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CypherError::Kind::Parse);
  EXPECT_EQ(result.error().message, report(1, 10, query, "expected node_labels or properties"));
}

// ---- The builder's own messages, on hand-made match trees the grammar never produces ----

struct Node {
  Rule rule;
  std::vector<Node> inner = {};
  // The empty default matches at once, because std::string::find of "" returns the search start.
  // Such a node sits at its parent's start with zero length.
  const char* text = "";  // must occur in the fixture text
};

// Flattens `root` in pre-order over `text`; each node's offsets are those of the first
// occurrence of its text at or after its parent's start.
class Fixture {
 public:
  // text_ is declared before tree_, so the tree's input can view the string this object owns for
  // as long as the fixture lives.
  Fixture(std::string text, const Node& root) : text_(std::move(text)) {
    tree_.input = text_;
    add(root, 0);
  }
  Match top() const { return *tree_.top().begin(); }

 private:
  // Adds a node in pre-order. Its text is searched from the parent's start, not from a previous
  // sibling's end. In "a like a", both kVariable children of the comparison case therefore sit at
  // offset 0, while "like " is found at 2.
  void add(const Node& node, std::uint32_t from) {
    std::size_t found = text_.find(node.text, from);
    // When the text does not occur, the node starts at the search position but still spans its
    // text's length.
    auto start = static_cast<std::uint32_t>(found == std::string::npos ? from : found);
    auto end = static_cast<std::uint32_t>(start + std::string_view(node.text).size());
    std::size_t index = tree_.nodes.size();
    tree_.nodes.push_back({node.rule, start, end, 0});
    for (const Node& inner : node.inner) add(inner, start);
    // subtree_end is set only after every descendant is added, so it indexes one past the last
    // node of this subtree. For a root with two leaf children it is 3 for the root and 2 and 3 for
    // the leaves.
    tree_.nodes[index].subtree_end = static_cast<std::uint32_t>(tree_.nodes.size());
  }

  std::string text_;
  MatchTree tree_;
};

// A case that unexpectedly builds yields "built", which cannot equal any expected message.
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? "built" : result.error().message;
}

using R = Rule;
// A variable atom spanning the first "a" of the fixture text, shared by the cases that need a
// valid operand.
const Node kVariable{R::atom, {{R::variable, {}, "a"}}, "a"};

// Each case feeds a match tree the grammar never produces straight to one builder, and checks that
// builder's own error message instead of a crash.
TEST(BuilderErrors, MessagesOfMalformedMatchTrees) {
  struct ErrorCase {
    const char* name;
    std::function<std::string(Match)> build;
    Node tree;
    const char* message;
  };
  Arena arena;  // what the builders box before they fail
  Arena::Scope filling(arena);
  // Each lambda adapts one builder to std::function<std::string(Match)>, so builders with
  // different result types fit in one table.
  auto query = [](Match m) { return error_of(build_query(m)); };
  auto regular = [](Match m) { return error_of(build_regular_query(m)); };
  auto single = [](Match m) { return error_of(build_single_query(m)); };
  auto sort = [](Match m) { return error_of(build_sort_item(m)); };
  auto part = [](Match m) { return error_of(build_pattern_part(m)); };
  auto properties = [](Match m) { return error_of(build_properties(m)); };
  auto expression = [](Match m) { return error_of(build_expression(m)); };
  auto property_expression = [](Match m) { return error_of(build_property_expression(m)); };
  auto reading = [](Match m) { return error_of(build_reading_clause(m)); };
  auto updating = [](Match m) { return error_of(build_updating_clause(m)); };
  auto set = [](Match m) { return error_of(build_set_clause(m)); };
  // A single query with an empty single part, used where a case needs a first query before the
  // broken one.
  const Node empty_single{R::single_query, {{R::single_part_query}}};
  // Puts `inner` as the only child of a return body, inside a single-part query, so RETURN-level
  // failures are reached through build_single_query.
  auto body = [](Node inner) {
    return Node{R::single_query,
                {{R::single_part_query, {{R::return_clause, {{R::return_body, {inner}}}}}}}};
  };

  // The comparison-op case writes the operator as "like " and expects LIKE, so the message shows
  // the operator's text trimmed and uppercased.
  const ErrorCase cases[] = {
      {"no statement", query, {R::cypher}, "Empty query"},
      {"not a statement", query, {R::cypher, {{R::EOI}}}, "Expected statement, got EOI"},
      {"empty statement", query, {R::cypher, {{R::statement}}}, "Empty statement"},
      {"odd statement", query, {R::cypher, {{R::statement, {{R::single_query}}}}},
       "Unknown statement type: single_query"},
      {"no single query", regular, {R::regular_query}, "Missing single_query"},
      {"union without query", regular, {R::regular_query, {empty_single, {R::union_clause}}},
       "Missing union single_query"},
      {"empty single query", single, {R::single_query}, "Empty single_query"},
      {"odd single query", single, {R::single_query, {{R::return_clause}}},
       "Unknown single_query: return_clause"},
      {"WITH WHERE", single,
       {R::single_query, {{R::multi_part_query, {{R::with_clause, {{R::where_clause}}}}}}},
       "WHERE missing expr"},
      {"return item", single, body({R::return_items, {{R::return_item}}}),
       "Return item missing expr"},
      {"SKIP", single, body({R::skip_clause}), "SKIP missing expr"},
      {"LIMIT", single, body({R::limit_clause}), "LIMIT missing expr"},
      {"sort item", sort, {R::sort_item}, "Sort item missing expr"},
      {"pattern part", part, {R::pattern_part, {{R::variable, {}, "a"}}, "a"},
       "Pattern part missing element"},
      {"pattern element", part, {R::pattern_part, {{R::pattern_element}}},
       "Pattern element missing node"},
      {"empty properties", properties, {R::properties}, "Empty properties"},
      {"odd properties", properties, {R::properties, {{R::variable}}}, "Unknown properties type"},
      {"expression", expression, {R::expression}, "Empty expression"},
      {"or", expression, {R::or_expr, {{R::or_kw}}}, "Empty or_expr"},
      {"xor", expression, {R::xor_expr}, "Empty xor_expr"},
      {"and", expression, {R::and_expr}, "Empty and_expr"},
      {"not", expression, {R::not_expr, {{R::not_kw}}}, "NOT missing comparison_expr"},
      {"comparison", expression, {R::comparison_expr}, "Empty comparison_expr"},
      {"comparison op", expression,
       {R::comparison_expr, {kVariable, {R::comparison_op, {}, "like "}, kVariable}, "a like a"},
       "Unknown comparison op: LIKE"},
      {"add", expression, {R::add_sub_expr}, "Empty add_sub_expr"},
      {"mul", expression, {R::mul_div_expr}, "Empty mul_div_expr"},
      {"mod", expression, {R::mod_expr}, "Empty mod_expr"},
      {"power", expression, {R::power_expr}, "Empty power_expr"},
      {"unary", expression, {R::unary_expr, {kVariable}}, "Unary missing postfix"},
      {"postfix", expression, {R::postfix_expr}, "Postfix missing atom"},
      {"postfix op", expression, {R::postfix_expr, {kVariable, {R::postfix_op}}},
       "Empty postfix_op"},
      {"lookup", expression,
       {R::postfix_expr, {kVariable, {R::postfix_op, {{R::property_lookup}}}}},
       "Property lookup missing key"},
      {"subscript", expression,
       {R::postfix_expr, {kVariable, {R::postfix_op, {{R::subscript_op}}}}},
       "Subscript missing index"},
      {"keyword alone", expression, {R::or_kw}, "Unexpected rule in expression: or_kw"},
      {"atom", expression, {R::atom}, "Empty atom"},
      {"paren", expression, {R::atom, {{R::parenthesized_expr}}}, "Empty paren expr"},
      {"function", expression, {R::atom, {{R::function_invocation}}}, "Function missing name"},
      {"literal", expression, {R::atom, {{R::literal}}}, "Empty literal"},
      {"odd literal", expression, {R::atom, {{R::literal, {{R::variable}}}}},
       "Unknown literal: variable"},
      {"odd atom", expression, {R::atom, {{R::property_key_name}}},
       "Unknown atom: property_key_name"},
      {"map key", expression,
       {R::atom, {{R::literal, {{R::map_literal, {{R::property_key_value_pair}}}}}}},
       "Map missing key"},
      {"map value", expression,
       {R::atom,
        {{R::literal,
          {{R::map_literal, {{R::property_key_value_pair, {{R::property_key_name}}}}}}}}},
       "Map missing value"},
      {"EXISTS", expression, {R::atom, {{R::exists_subquery}}},
       "Subquery missing its body: exists_subquery"},
      {"odd COUNT", expression, {R::atom, {{R::count_subquery, {{R::variable}}}}},
       "Subquery missing its body: count_subquery"},
      {"comprehension", expression,
       {R::atom, {{R::pattern_comprehension, {{R::pattern_predicate, {{R::node_pattern}}}}}}},
       "Pattern comprehension missing projection"},
      {"property expression", property_expression,
       {R::property_expression, {{R::variable, {}, "a"}, {R::property_lookup}}, "a"},
       "Property lookup missing key"},
      {"reading", reading, {R::reading_clause}, "Empty reading_clause"},
      {"UNWIND", reading, {R::reading_clause, {{R::unwind_clause}}}, "UNWIND missing expr"},
      {"UNWIND variable", reading, {R::reading_clause, {{R::unwind_clause, {kVariable}}}},
       "UNWIND missing variable"},
      {"MATCH WHERE", reading,
       {R::reading_clause, {{R::match_clause, {{R::pattern}, {R::where_clause}}}}},
       "Empty WHERE"},
      {"MATCH", reading, {R::reading_clause, {{R::match_clause}}}, "MATCH missing pattern"},
      {"odd reading", reading, {R::reading_clause, {{R::create_clause}}},
       "Unknown reading clause: create_clause"},
      {"updating", updating, {R::updating_clause}, "Empty updating_clause"},
      {"CREATE", updating, {R::updating_clause, {{R::create_clause}}}, "CREATE missing pattern"},
      {"MERGE", updating, {R::updating_clause, {{R::merge_clause}}},
       "MERGE missing pattern_part"},
      {"odd updating", updating, {R::updating_clause, {{R::match_clause}}},
       "Unknown updating clause: match_clause"},
      {"SET one part", set, {R::set_clause, {{R::set_item, {{R::variable, {}, "a"}}, "a"}}},
       "Invalid SET item"},
      {"SET odd target", set, {R::set_clause, {{R::set_item, {kVariable, kVariable}, "a"}}, "a"},
       "Unknown SET item"},
      {"REMOVE", updating, {R::updating_clause, {{R::remove_clause, {{R::remove_item}}}}},
       "Empty remove_item"},
      {"REMOVE odd", updating,
       {R::updating_clause, {{R::remove_clause, {{R::remove_item, {kVariable}}}}}},
       "Unknown REMOVE item"},
  };
  // Every case uses the same text. Nodes without text sit at offset 0, and only the comparison
  // case depends on real offsets.
  for (const ErrorCase& c : cases) {
    Fixture fixture("a like a", c.tree);
    EXPECT_EQ(c.build(fixture.top()), c.message) << c.name;
  }
}

// Wraps an atom in every level of the precedence chain, as the grammar records it.
Node as_expression(Node atom) {
  // The atom is wrapped from the tightest level outwards, so expression ends up outermost and
  // postfix_expr innermost, mirroring how the grammar nests even a lone variable.
  Node node{R::postfix_expr, {std::move(atom)}};
  for (Rule level : {R::unary_expr, R::power_expr, R::mod_expr, R::mul_div_expr, R::add_sub_expr,
                     R::comparison_expr, R::not_expr, R::and_expr, R::xor_expr, R::or_expr,
                     R::expression}) {
    node = Node{level, {std::move(node)}};
  }
  return node;
}

TEST(BuilderErrors, TheFirstErrorEndsTheBuild) {
  // A SKIP without expression in the WITH of the third stage fails the whole query.
  const Node stage{R::with_clause,
                   {{R::return_body, {{R::return_items, {{R::return_item, {as_expression(kVariable)}}}}}}}};
  const Node broken{R::with_clause, {{R::return_body, {{R::skip_clause}}}}};
  // The fixture text is "a" so that every kVariable node finds its text at offset 0.
  Fixture fixture("a", {R::single_query, {{R::multi_part_query, {stage, stage, broken}}}});
  Arena arena;
  Arena::Scope filling(arena);
  EXPECT_EQ(error_of(build_single_query(fixture.top())), "SKIP missing expr");
}

// ---- Depth, copies and collectors ----

// Runs `work` on a thread whose stack is 512 KiB; AddressSanitizer's redzones make frames
// several times larger, so its builds get four times that.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallStack = 4 * 512 * 1024;
#else
constexpr std::size_t kSmallStack = 512 * 1024;
#endif

// Starts one joinable thread with the small stack, runs `work` on it and joins before returning.
// gtest assertions inside `work` therefore end only that call, not the calling test.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStack);
  pthread_t thread;
  // A lambda without captures converts to the void* (*)(void*) function pointer that
  // pthread_create takes.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The const_cast only fits the void* parameter; the thread calls `work` through a const pointer
  // again.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Returns `head` followed by `count` copies of `piece`; a count of 0 gives `head` alone.
std::string repeated(std::string_view head, std::string_view piece, std::size_t count) {
  std::string out(head);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The exact message parse gives for a tree past kMaxExpressionDepth, built from the constant so it
// follows any change to the bound.
const std::string kTooDeep = "Expression nested too deeply (more than " +
                             std::to_string(kMaxExpressionDepth) + " levels)";

// Each of 100000 repetitions adds one level of nesting, far past the bound. The build must report
// kTooDeep instead of overflowing the small stack. The last query places the chain inside a node
// pattern's property map.
TEST(BuilderDepth, LongChainsGiveACleanErrorOnASmallStack) {
  const std::size_t n = 100000;
  const std::string queries[] = {
      repeated("RETURN 1", " + 1", n),
      repeated("RETURN a", " OR a", n),
      repeated("RETURN a", " AND a", n),
      repeated("RETURN ", "NOT ", n) + "a",
      repeated("RETURN a", ".b", n),
      repeated("RETURN a", "[0]", n),
      repeated("RETURN 1", " < 1", n),
      repeated("MATCH (n {k: 1", " * 1", n) + "}) RETURN n",
  };
  for (const std::string& query : queries) {
    std::string outcome;
    on_small_stack([&] { outcome = built(query); });
    // Only the first 24 characters name the failing query, because the full text is hundreds of
    // kilobytes.
    EXPECT_EQ(outcome, "error: " + kTooDeep) << query.substr(0, 24);
  }
}

TEST(BuilderDepth, TheBoundItselfIsAcceptedAndSafeToCopyAndWalk) {
  // n terms of a chain make a tree n levels deep.
  const std::string at_bound = repeated("RETURN 1", " + 1", kMaxExpressionDepth - 1);
  const std::string over = repeated("RETURN 1", " + 1", kMaxExpressionDepth);
  on_small_stack([&] {
    Result<CypherQuery> query = parse(at_bound);
    ASSERT_TRUE(query) << query.error().message;
    EXPECT_EQ(query_expression_depth(*query), kMaxExpressionDepth);
    // The source is replaced with an error right after copying, so the copy and the collector walk
    // run with the original tree destroyed.
    CypherQuery copy = *query;
    query = CypherError::parse("dropped");
    // The chain adds only integer literals, so no property names are collected.
    EXPECT_TRUE(collect_query_names(copy).properties.empty());
    EXPECT_EQ(error_of(parse(over)), kTooDeep);
  });
  // The chain alone is at the bound; inside EXISTS it is one level deeper.
  const std::string exists_inside =
      repeated("MATCH (n) WHERE EXISTS { (n {k: 1", " + 1", kMaxExpressionDepth - 1) + "}) } RETURN n";
  EXPECT_EQ(error_of(parse(exists_inside)), kTooDeep);
}

// parse measures the depth only of a text of kMaxExpressionDepth bytes or more, because each
// level writes at least one byte of its own: the forms that write the fewest bytes per level,
// as deep as a shorter text holds them, stay within the byte count.
TEST(BuilderDepth, EachLevelWritesAtLeastOneByte) {
  struct Form {
    std::string_view head, piece, tail, close;
  };
  const Form forms[] = {
      {"RETURN 1", "+1", "", ""},   {"RETURN 1", "-1", "", ""},    {"RETURN 1", "*1", "", ""},
      {"RETURN 1", "^1", "", ""},   {"RETURN a", ".b", "", ""},    {"RETURN a", "[0]", "", ""},
      {"RETURN 1", "<1", "", ""},   {"RETURN a", "||a", "", ""},   {"RETURN ", "NOT(", "a", ")"},
      {"RETURN ", "[", "1", "]"},   {"RETURN ", "{a:", "1", "}"},  {"RETURN ", "f(", "1", ")"},
      {"RETURN ", "-(", "1", ")"},  {"RETURN 1", " IS NULL", "", ""},
  };
  for (const Form& form : forms) {
    // As many levels as a text shorter than the bound holds, brackets within the grammar's bound.
    std::size_t count = (kMaxExpressionDepth - 1 - form.head.size() - form.tail.size()) /
                        (form.piece.size() + form.close.size());
    // Bracketed forms are also capped at half of kMaxNestingDepth, keeping them inside the
    // grammar's own nesting bound.
    if (!form.close.empty()) count = std::min<std::size_t>(count, kMaxNestingDepth / 2);
    std::string text = repeated(form.head, form.piece, count) + std::string(form.tail) +
                       repeated("", form.close, count);
    ASSERT_LT(text.size(), kMaxExpressionDepth);
    Result<CypherQuery> query = parse_in_place(text);
    ASSERT_TRUE(query) << text.substr(0, 24) << ": " << query.error().message;
    // Each piece adds at least one level on top of the item itself, so the depth must exceed the
    // piece count.
    EXPECT_GT(query_expression_depth(*query), count) << text.substr(0, 24);
    // This is the bound parse relies on: depth never exceeds the byte count plus one. So a text
    // shorter than K bytes cannot reach a depth above K.
    EXPECT_LE(query_expression_depth(*query), text.size() + 1) << text.substr(0, 24);
  }
}

TEST(BuilderDepth, NestingAtTheGrammarBoundBuildsCopiesAndWalksOnASmallStack) {
  // Each form wrapped around itself as deep as the grammar accepts (the comprehension only a
  // little: its grammar retries nested brackets, which costs time exponential in the depth).
  struct Form {
    const char* open;
    const char* close;
    std::size_t depth = kMaxNestingDepth + 1;
  };
  const Form forms[] = {
      {"(", ")"},          {"[", "]"},     {"{k: ", "}"},        {"f(", ")"},
      {"-(", ")"},         {"NOT (", ")"}, {"CASE WHEN ", " THEN 1 END"},
      {"[x IN ", " | x]", 8}, {"x[", "]"}, {"EXISTS { (n {k: ", "}) }"},
  };
  for (const Form& form : forms) {
    std::string query;
    // Walks down from the starting depth and stops at the first nesting the grammar accepts. If
    // none is accepted, query keeps the depth-1 text, and the ASSERT on the small stack fails on
    // it.
    for (std::size_t depth = form.depth; depth > 0; --depth) {
      query = "RETURN " + repeated("", form.open, depth) + "n.p" + repeated("", form.close, depth);
      if (parse(query)) break;
    }
    // The search parses on the normal stack. Only the deepest accepted query is parsed again,
    // copied and walked on the small stack.
    on_small_stack([&] {
      Result<CypherQuery> built_query = parse(query);
      ASSERT_TRUE(built_query) << form.open << ": " << built_query.error().message;
      CypherQuery copy = *built_query;
      built_query = CypherError::parse("dropped");
      (void)collect_query_names(copy);
    });
  }
}

// Clauses that nest clauses count towards the same bound and are as safe at it.
// Clauses that nest clauses, label expressions and types count towards the same bound and
// are as safe at it.
TEST(BuilderDepth, NestedClausesLabelsAndTypesAtTheGrammarBoundOnASmallStack) {
  struct Form {
    // head and tail appear once, open and close repeat around core, `properties` is how many
    // distinct property names the collector must find, and `levels` is how many nesting levels one
    // repetition costs, so CALL fits half as many repetitions.
    const char *head, *open, *core, *close, *tail;
    std::size_t properties;
    std::size_t levels;  // of nesting per form
  };
  const Form forms[] = {
      {"", "CALL { ", "MATCH (n:A|B) RETURN n {.p}", " }", "", 1, 2},
      {"", "FOREACH (x IN l | ", "SET x.p = x.q || 'a'", ")", "", 2, 1},
      {"MATCH (n:", "(", "A|B", ")", " {p: 1}) RETURN n", 1, 1},
      {"MATCH (n) WHERE n:", "!", "A", "", " RETURN n.p", 1, 1},
      {"RETURN n.p :: ", "LIST<", "INTEGER", ">", "", 1, 1},
  };
  for (const Form& form : forms) {
    auto nested = [&](std::size_t depth) {
      return form.head + repeated("", form.open, depth) + form.core +
             repeated("", form.close, depth) + form.tail;
    };
    std::string query;
    // Starts at the most repetitions the bound could allow and walks down to the first one parse
    // accepts.
    for (std::size_t depth = kMaxNestingDepth / form.levels; depth > 0; --depth) {
      query = nested(depth);
      if (parse(query)) break;
    }
    // The deepest accepted nesting must be at most two repetitions short of bound / levels, so the
    // surrounding clauses use little of the bound.
    EXPECT_GE(query.size(), nested(kMaxNestingDepth / form.levels - 2).size()) << form.open;
    // One repetition past bound / levels must be rejected by parse.
    EXPECT_FALSE(parse(nested(kMaxNestingDepth / form.levels + 1))) << form.open;
    on_small_stack([&] {
      Result<CypherQuery> built_query = parse(query);
      ASSERT_TRUE(built_query) << built_query.error().message;
      CypherQuery copy = *built_query;
      built_query = CypherError::parse("dropped");
      // As the table states, for example, the FOREACH form names x.p and x.q, so it collects two
      // properties however deep it nests.
      EXPECT_EQ(collect_query_names(copy).properties.size(), form.properties) << form.open;
    });
  }
  // a label expression as long as the text allows is no deeper than its brackets
  EXPECT_TRUE(parse("MATCH (n:" + repeated("A", "|A", 100000) + ") RETURN n"));
}

TEST(BuilderTree, ACopyKeepsTheArenaAndTheTextAlive) {
  const char* text =
      "MATCH p = (a:A {k: [1, 2.5, 'x', true, null, {m: $p}]})-[r:R|S *1..3 {w: 1}]->(b) "
      "WHERE a.x[0] = b.y[1 ..2] OR NOT a.z IS NULL XOR exists { (a)--() } AND -a.v ^ 2 > 1 "
      "WITH a, b ORDER BY a.x DESC SKIP 1 LIMIT 2 WHERE a.y STARTS WITH 's' "
      "MERGE (a)-[:T]->(c) ON MATCH SET c.n = 1, c += {q: 1} ON CREATE SET c:L, c = {} "
      "REMOVE c.n, c:L DETACH DELETE c "
      "RETURN DISTINCT CASE a.x WHEN 1 THEN 'one' ELSE 'many' END AS v, "
      "CASE WHEN a.y THEN 1 END, [x IN a.l WHERE x > 1 | x * 2], all(x IN a.l WHERE x), "
      "any(x IN a.l), none(x IN a.l), single(x IN a.l), count(*), count(DISTINCT b), "
      "a.s ENDS WITH 'e', a.s CONTAINS 'c', a.s =~ 'r', a.n IN [1], a.n <> 1, a.n <= 1, "
      "a.n >= 1, a.n < 1, 1 - 2 / 3 % 4 * 5 "
      "UNION ALL UNWIND [1] AS u CALL my.proc(u) YIELD f AS g RETURN g "
      "UNION ALL MATCH (`q``x`:`L L`) RETURN `q``x`.`k``` AS `o`";
  // The tree keeps the text its names view: overwriting the caller's text changes nothing.
  std::string caller_text = text;
  Result<CypherQuery> source = parse(caller_text);
  ASSERT_TRUE(source) << source.error().message;
  const std::string expected = dump(*source);
  // The caller's buffer is overwritten in place with the same length, so any view into it would
  // now read '#' characters.
  caller_text.assign(caller_text.size(), '#');
  EXPECT_EQ(dump(*source), expected);
  // A copy shares the source's arena and text, and keeps both alive when the source is gone.
  auto copy = std::make_unique<CypherQuery>(*source);
  EXPECT_EQ(copy->arena, source->arena);
  EXPECT_EQ(copy->text, source->text);
  // A weak_ptr watches the shared arena without keeping it alive, so expired() tells when its last
  // owner is gone.
  const std::weak_ptr<Arena> arena = source->arena;
  source = CypherError::parse("gone");  // destroys the source tree
  EXPECT_FALSE(arena.expired());
  EXPECT_EQ(dump(*copy), expected);
  // Dropping the copy removes the last owner, and the arena is freed with it.
  copy.reset();
  EXPECT_TRUE(arena.expired());

  // Names made by hand view their copies in an arena; a copy views the same bytes.
  Arena names;
  std::string written = "`a``b`";
  // The Name copies "`a``b`" into `names`, so overwriting `written` afterwards leaves both the
  // original and its copy unchanged.
  const Name original(names, written);
  written.assign(written.size(), '#');
  const Name copied_name = original;
  EXPECT_EQ(copied_name.text(), "`a``b`");
  EXPECT_EQ(copied_name.value(), "a`b");

  // A hand-made expression boxes its operands in an arena of its own; a copy of it shares them.
  Arena hand_made;
  // Both operands are boxed in `hand_made`, which outlives the expression. The copy made before
  // the reset still dumps Add(x, 1).
  auto expression = std::make_unique<Expr>(
      Add{Box<Expr>(hand_made, Variable{Name(hand_made, "x")}), Box<Expr>(hand_made, IntegerLiteral{1})});
  Expr copied = *expression;
  expression.reset();
  EXPECT_EQ(dump(copied), "Add(x, 1)");
}

// Lists copied, appended to, moved and cleared must each keep their own elements. This holds even
// when the source list has spare room, into which a shared buffer would let one append overwrite
// another's slot.
TEST(BuilderTree, AppendingToAListNeverChangesAnotherOne) {
  Arena arena;
  Arena::Scope filling(arena);
  auto values = [](const List<Expr>& list) {
    std::string out;
    for (const Expr& e : list) out += std::to_string(e.as<IntegerLiteral>()->value);
    return out;
  };
  List<Expr> first;
  for (int i = 1; i <= 3; ++i) first.push_back(IntegerLiteral{i});  // room for a fourth
  // The copy is taken while `first` holds three elements, so the appends to the copy and to
  // `first` target the same position.
  List<Expr> copy = first;
  copy.push_back(IntegerLiteral{7});
  first.push_back(IntegerLiteral{4});
  List<Expr> moved = std::move(first);
  // `first` is cleared and reused after the move, which must not touch the elements now in
  // `moved`.
  first.clear();
  first.push_back(IntegerLiteral{9});
  EXPECT_EQ(values(copy), "1237");
  EXPECT_EQ(values(moved), "1234");
  EXPECT_EQ(values(first), "9");
}

// The collectors return each kind of name sorted by value, once each. Sorting is by byte value, so
// "Back tick" and "Zebra" come before "apple". Map literal keys and projection shorthands such as
// `d: 1` are not property names. Lookups, node and relationship map keys, and ".a" projections
// are. Procedure names and YIELD fields are not collected.
TEST(Collectors, NamesMentionedByAQuery) {
  struct NamesCase {
    const char* query;
    std::vector<std::string> labels, rel_types, properties;
  };
  const NamesCase cases[] = {
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name", {"Movie", "Person"}, {"ACTED_IN"}, {"name"}},
      {"MATCH (a:Person), (b:Person) RETURN a.name, b.name", {"Person"}, {}, {"name"}},
      {"MATCH (n:Person {name: 'x'}) RETURN n", {"Person"}, {}, {"name"}},
      {"RETURN {key: 1}", {}, {}, {}},
      {"RETURN {key: n.inner}", {}, {}, {"inner"}},
      {"CALL db.labels() YIELD label", {}, {}, {}},
      {"MATCH (zebra:Zebra), (a:apple), (b:`Back tick`) RETURN 1", {"Back tick", "Zebra", "apple"}, {}, {}},
      {"MATCH (a:A) RETURN a.x UNION MATCH (b:B) RETURN b.y", {"A", "B"}, {}, {"x", "y"}},
      // Every clause is walked; a backticked name counts by its value.
      {"MATCH (n) SET n.age = 1 RETURN n", {}, {}, {"age"}},
      {"MATCH (n) WITH n WHERE n.age > 1 RETURN n", {}, {}, {"age"}},
      {"MATCH (n) WITH n.a AS a, count(*) AS c ORDER BY n.b SKIP n.c LIMIT n.d RETURN a",
       {}, {}, {"a", "b", "c", "d"}},
      {"MATCH (a:A) WITH a MATCH (b:B)-[:R]->(c {k: c.v}) RETURN b.x ORDER BY b.y SKIP b.s LIMIT b.l",
       {"A", "B"}, {"R"}, {"k", "l", "s", "v", "x", "y"}},
      {"CREATE (a:C {p: 1}) MERGE (b:M {q: 2})-[:T]->(c) ON CREATE SET b.z = 1, b:N ON MATCH SET b.w = c.u",
       {"C", "M", "N"}, {"T"}, {"p", "q", "u", "w", "z"}},
      {"MATCH (n) UNWIND n.list AS x SET n:`Odd label`, n += {mapKey: x.v} REMOVE n.gone, n:Old DELETE n.del RETURN *",
       {"Odd label", "Old"}, {}, {"del", "gone", "list", "v"}},
      {"MATCH ()-[r:`KNOWS` {since: r.`first seen`}]->() RETURN r", {}, {"KNOWS"}, {"first seen", "since"}},
      // Subquery bodies, pattern predicates and comprehensions are walked like the query.
      {"MATCH (n) WHERE EXISTS { MATCH (n)-[:R]->(m:M) WHERE m.a RETURN m.b } AND (n)-[:S]->(:L) "
       "RETURN COUNT { (n)<-[:T]-(:K {c: 1}) WHERE n.d }, COLLECT { MATCH (o:O) RETURN o.e }, "
       "[(n)-[:U]->(p:P) WHERE p.f | p.g]",
       {"K", "L", "M", "O", "P"}, {"R", "S", "T", "U"}, {"a", "b", "c", "d", "e", "f", "g"}},
      {"MATCH (n) WHERE EXISTS { (n)-[:KNOWS]->(m:Person {age: 1}) } RETURN n", {"Person"}, {"KNOWS"}, {"age"}},
      {"MATCH (n) CALL my.proc(n.arg) YIELD x RETURN x", {}, {}, {"arg"}},
      {"MATCH (`a``b`:`A``B`) RETURN `a``b`.`c``d`", {"A`B"}, {}, {"c`d"}},
      {"RETURN CASE n.a WHEN n.b THEN n.c ELSE n.d END, [x IN n.e WHERE x.f | x.g], n.h[n.i..n.j]",
       {}, {}, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {"MATCH (n:Contains)-[:CONTAINS]->(m) WHERE m:Order OR n:`Match` RETURN n.end AS count",
       {"Contains", "Match", "Order"}, {"CONTAINS"}, {"end"}},
      {"MATCH (n:A|!B {p: 1})-->(:(C&%)) WHERE n:D|E RETURN n", {"A", "B", "C", "D", "E"}, {}, {"p"}},
      {"MATCH (n) RETURN n {.a, .*, b: n.c, d: 1, n}", {}, {}, {"a", "c"}},
      {"LOAD CSV FROM $u AS r MATCH (n:A) USING INDEX n:B(k) FOREACH (x IN r.l | SET n:C, n.p = x.q)",
       {"A", "B", "C"}, {}, {"k", "l", "p", "q"}},
  };
  // Each case asserts the parse first, so a query that fails to parse is reported with its message
  // instead of as empty name lists.
  for (const NamesCase& c : cases) {
    Result<CypherQuery> query = parse(c.query);
    ASSERT_TRUE(query) << c.query << ": " << query.error().message;
    QueryNames names = collect_query_names(*query);
    EXPECT_EQ(names.labels, c.labels) << c.query;
    EXPECT_EQ(names.rel_types, c.rel_types) << c.query;
    EXPECT_EQ(names.properties, c.properties) << c.query;
  }
}

TEST(Collectors, ExistsQueryBodyGivesItsNames) {
  // The grammar only writes pattern bodies; a query body is built by hand.
  Result<CypherQuery> inner = parse("MATCH (x:Hidden)-[:GONE]->(y {kept: 1}) RETURN x.also");
  ASSERT_TRUE(inner);
  // The EXISTS wraps a whole regular query, a shape the parser does not produce itself.
  ExistsSubquery body;
  body.value = *inner->as<CypherQuery::Regular>();
  Result<CypherQuery> outer = parse("MATCH (n:Shown) RETURN n.x");
  ASSERT_TRUE(outer);
  auto& single = std::get<SingleQuery::SinglePart>(std::get<RegularQuery>(outer->value).first.value);
  // The body is boxed in the outer query's own arena, so it lives as long as the query the
  // collector walks.
  std::get<ReturnItems::Items>(single.return_clause->items.value)
      .items.push_back(ReturnItem{Exists{Box<ExistsSubquery>(*outer->arena, std::move(body))}, std::nullopt});
  QueryNames names = collect_query_names(*outer);
  // Names from the hand-built body and from the outer query come back merged in one sorted list.
  EXPECT_EQ(names.labels, (std::vector<std::string>{"Hidden", "Shown"}));
  EXPECT_EQ(names.rel_types, std::vector<std::string>{"GONE"});
  EXPECT_EQ(names.properties, (std::vector<std::string>{"also", "kept", "x"}));
}

}  // namespace
}  // namespace tessark
