// Schema record: lookups, seeded containers, merge, the JSON form and the debug text form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "debug_form.hpp"
#include "schema.hpp"
#include "schema_json.hpp"

namespace tessark {
namespace {

using Names = std::vector<std::string>;

// Copies each view into an owned string so results can be compared with `Names` literals by
// `EXPECT_EQ`.
Names to_names(const std::vector<std::string_view>& views) { return Names(views.begin(), views.end()); }

// Shared fixture: "Person" lists "name" twice, "person" and "Per" differ from "Person" only in
// case or length, and KNOWS ends at "Ghost", which is never declared as a label.
Schema movie_schema() {
  Schema schema;
  schema.set_node("Person", {"name", "age", "name"});
  schema.set_node("Movie", {"title"});
  schema.set_node("person", {});
  schema.set_node("Per", {});
  schema.set_relationship("ACTED_IN", "Person", "Movie", {"role"});
  schema.set_relationship("KNOWS", "Person", "Ghost", {});
  return schema;
}

// Byte-wise order puts uppercase before lowercase and a prefix before its extensions, so "Per" <
// "Person" < "person"; the repeated "name" of the fixture shows up once, after "age".
TEST(SchemaLookups, ListingsAreSortedByteWise) {
  Schema schema = movie_schema();
  EXPECT_EQ(to_names(schema.node_labels()), (Names{"Movie", "Per", "Person", "person"}));
  EXPECT_EQ(to_names(schema.rel_types()), (Names{"ACTED_IN", "KNOWS"}));
  EXPECT_EQ(to_names(schema.node_properties("Person")), (Names{"age", "name"}));
  EXPECT_EQ(to_names(schema.rel_properties("ACTED_IN")), (Names{"role"}));
}

// Unknown labels and types give empty listings, `nullopt` or `false` instead of failing, and label
// lookups are case-sensitive: "PERSON" is unknown while "person" is known.
TEST(SchemaLookups, UnknownNamesGiveEmptyResults) {
  Schema schema = movie_schema();
  EXPECT_TRUE(schema.node_properties("Nope").empty());
  EXPECT_TRUE(schema.node_properties("person").empty());  // known, no properties
  EXPECT_TRUE(schema.rel_properties("NOPE").empty());
  EXPECT_FALSE(schema.rel_src_tgt("NOPE").has_value());
  EXPECT_FALSE(schema.has_label("PERSON"));
  EXPECT_TRUE(schema.has_label("person"));
  EXPECT_TRUE(schema.label_has_property("Person", "age"));
  EXPECT_FALSE(schema.label_has_property("Movie", "age"));
  EXPECT_FALSE(schema.label_has_property("Nope", "age"));
  EXPECT_TRUE(schema.rel_has_property("ACTED_IN", "role"));
  EXPECT_FALSE(schema.rel_has_property("KNOWS", "role"));

  // A default-constructed schema has no labels and no types, and the empty type name is not
  // special.
  Schema empty;
  EXPECT_TRUE(empty.node_labels().empty());
  EXPECT_TRUE(empty.rel_types().empty());
  EXPECT_FALSE(empty.rel_src_tgt("").has_value());
}

// The returned pair refers into `schema`, so `schema` must outlive `endpoints`; the target "Ghost"
// is returned although no node with that label was ever set.
TEST(SchemaLookups, EndpointsNeedNotBeDeclaredLabels) {
  Schema schema = movie_schema();
  auto endpoints = schema.rel_src_tgt("KNOWS");  // views into `schema`
  ASSERT_TRUE(endpoints.has_value());
  EXPECT_EQ(endpoints->first, "Person");
  EXPECT_EQ(endpoints->second, "Ghost");
}

// A second `set_node` for the same label replaces its property list ("y" only, not "x" and "y"),
// and the empty string is stored like any other label or property name.
TEST(SchemaLookups, LaterEntryReplacesEarlierAndEmptyNamesAreLegal) {
  Schema schema;
  schema.set_node("", {""});
  schema.set_node("A", {"x"});
  schema.set_node("A", {"y"});
  EXPECT_EQ(to_names(schema.node_labels()), (Names{"", "A"}));
  EXPECT_EQ(to_names(schema.node_properties("A")), (Names{"y"}));
  EXPECT_EQ(to_names(schema.node_properties("")), (Names{""}));
}

// Two containers built one after the other must differ in at least one of `seed` and `seed2`, and
// must hash the same key to different values.
TEST(SchemaLookups, ContainersHaveTheirOwnSeeds) {
  NameSet a, b;
  EXPECT_FALSE(a.hash_function().seed == b.hash_function().seed &&
               a.hash_function().seed2 == b.hash_function().seed2);
  EXPECT_NE(a.hash_function()("Person"), b.hash_function()("Person"));
}

// 5000 labels, each with one property, inserted one by one; every label must still find its own
// property afterwards, and the label count must be exactly 5000.
TEST(SchemaLookups, ManyKeysStayFindable) {
  Schema schema;
  auto name = [](char prefix, int i) { return std::string(1, prefix).append(std::to_string(i)); };
  for (int i = 0; i < 5000; ++i) schema.set_node(name('L', i), {name('p', i)});
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(schema.label_has_property(name('L', i), name('p', i))) << i;
  EXPECT_EQ(schema.node_labels().size(), 5000u);
}

using Pairs = std::vector<EndpointPair>;

// Copies the returned range into a vector so it can be compared element by element with a `Pairs`
// literal.
Pairs pairs_of(const Schema& schema, std::string_view type) {
  auto pairs = schema.rel_endpoint_pairs(type);
  return Pairs(pairs.begin(), pairs.end());
}

// The repeated ("Person","Movie") is dropped while first-seen order is kept, and `rel_src_tgt`
// reports the first pair in that order.
TEST(SchemaLookups, SeveralEndpointPairsKeepFirstSeenOrderWithoutRepeats) {
  Schema schema;
  schema.set_relationship("ACTED_IN", Pairs{{"Person", "Movie"}, {"Actor", "Movie"}, {"Person", "Movie"},
                                            {"Actor", "Show"}},
                          {"role"});
  EXPECT_EQ(pairs_of(schema, "ACTED_IN"), (Pairs{{"Person", "Movie"}, {"Actor", "Movie"}, {"Actor", "Show"}}));
  EXPECT_EQ(schema.rel_src_tgt("ACTED_IN")->first, "Person");
  EXPECT_TRUE(schema.rel_endpoint_pairs("NOPE").empty());
  // Names that would run together in a plain concatenation are different pairs.
  schema.set_relationship("R", Pairs{{"ab", "c"}, {"a", "bc"}, {"ab", "c"}}, {});
  // ("ab","c") and ("a","bc") would both read "abc" if the names were simply concatenated, yet
  // both are kept; only the exact repeat of ("ab","c") is dropped.
  EXPECT_EQ(pairs_of(schema, "R"), (Pairs{{"ab", "c"}, {"a", "bc"}}));
}

// Builds 100000 distinct pairs (each first name is `std::to_string(i)`), then appends the first
// 50000 again, giving 150000 inputs with exactly 100000 distinct pairs.
TEST(SchemaLookups, ManyEndpointPairsStayLinear) {
  Pairs many;
  for (int i = 0; i < 100000; ++i) many.push_back({std::to_string(i), std::to_string(i % 7)});
  const Pairs repeated(many.begin(), many.begin() + 50000);
  many.insert(many.end(), repeated.begin(), repeated.end());
  Schema schema;
  schema.set_relationship("R", many, {});
  EXPECT_EQ(schema.rel_endpoint_pairs("R").size(), 100000u);
}

// `merge` returns a new schema: labels, types and property sets are united and sorted, and
// endpoint pairs keep `mine`'s order first, then add `theirs`' unseen pairs in their order; for
// LIKES, A-B and C-D from `mine` are followed by E-F only.
TEST(SchemaMerge, UnitesPropertiesAndEndpointPairsOwnFirst) {
  Schema mine;
  mine.set_node("Person", {"age"});
  mine.set_relationship("KNOWS", "Person", "Person", {"since"});
  mine.set_relationship("LIKES", Pairs{{"A", "B"}, {"C", "D"}}, {});
  Schema theirs;
  theirs.set_node("Person", {"name"});
  theirs.set_node("Company", {"name"});
  theirs.set_relationship("KNOWS", "Person", "Company", {"weight"});
  theirs.set_relationship("WORKS_AT", "Person", "Company", {});
  theirs.set_relationship("LIKES", Pairs{{"C", "D"}, {"E", "F"}, {"A", "B"}}, {"how"});

  Schema merged = mine.merge(theirs);
  EXPECT_EQ(to_names(merged.node_labels()), (Names{"Company", "Person"}));
  EXPECT_EQ(to_names(merged.node_properties("Person")), (Names{"age", "name"}));
  EXPECT_EQ(to_names(merged.rel_types()), (Names{"KNOWS", "LIKES", "WORKS_AT"}));
  EXPECT_EQ(pairs_of(merged, "KNOWS"), (Pairs{{"Person", "Person"}, {"Person", "Company"}}));
  // The first pair still comes from `mine`, so the target stays "Person" rather than `theirs`'
  // "Company".
  EXPECT_EQ(merged.rel_src_tgt("KNOWS")->second, "Person");
  EXPECT_EQ(to_names(merged.rel_properties("KNOWS")), (Names{"since", "weight"}));
  EXPECT_EQ(pairs_of(merged, "LIKES"), (Pairs{{"A", "B"}, {"C", "D"}, {"E", "F"}}));
  EXPECT_EQ(pairs_of(merged, "WORKS_AT"), (Pairs{{"Person", "Company"}}));
  // Inputs unchanged.
  EXPECT_EQ(to_names(mine.node_properties("Person")), (Names{"age"}));
  EXPECT_FALSE(mine.has_label("Company"));
  EXPECT_EQ(to_names(theirs.rel_properties("KNOWS")), (Names{"weight"}));
  EXPECT_EQ(pairs_of(mine, "KNOWS"), (Pairs{{"Person", "Person"}}));
}

// --- JSON form ------------------------------------------------------------------------------

TEST(SchemaJson, WriterIsCompactWithStandardEscapes) {
  // Even an empty schema writes both keys, each as an empty object, with no whitespace anywhere.
  EXPECT_EQ(schema_to_json(Schema{}), R"({"nodes":{},"relationships":{}})");
  Schema schema;
  // The label mixes a quote, a backslash, the five controls with short escapes, two other
  // controls, DEL, a non-ASCII letter and a slash.
  schema.set_node("q\"b\\s\b\f\n\r\t\x01\x1f\x7f é/", {});
  schema.set_relationship("R", "A", "B", {"p"});
  EXPECT_EQ(schema_to_json(schema),
            "{\"nodes\":{\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é/\":[]},"
            "\"relationships\":{\"R\":[\"A\",\"B\",[\"p\"]]}}");
}

// Compares every listing of two schemas; the two `ASSERT_EQ`s return from this helper on a
// mismatch, so the per-name loops run only when both schemas have the same labels and types.
void expect_same_contents(const Schema& a, const Schema& b) {
  ASSERT_EQ(a.node_labels(), b.node_labels());
  ASSERT_EQ(a.rel_types(), b.rel_types());
  for (auto label : a.node_labels()) EXPECT_EQ(a.node_properties(label), b.node_properties(label));
  for (auto type : a.rel_types()) {
    EXPECT_EQ(a.rel_properties(type), b.rel_properties(type));
    EXPECT_EQ(a.rel_src_tgt(type), b.rel_src_tgt(type));
    EXPECT_EQ(pairs_of(a, type), pairs_of(b, type));
  }
}

// Labels and property names are written sorted, but endpoint pairs keep first-seen order
// (("b","a") before ("a","b")); a type with several pairs is written as a list of triples, each
// repeating the whole sorted property list.
TEST(SchemaJson, WriterSortsNamesAndListsSeveralPairs) {
  Schema schema;
  schema.set_node("b", {"z", "a", "m"});
  schema.set_node("a", {});
  schema.set_relationship("S", Pairs{{"b", "a"}, {"a", "b"}, {"b", "a"}}, {"y", "x"});
  schema.set_relationship("R", "a", "b", {"q", "p"});
  const std::string expected =
      R"({"nodes":{"a":[],"b":["a","m","z"]},"relationships":{"R":["a","b",["p","q"]],)"
      R"("S":[["b","a",["x","y"]],["a","b",["x","y"]]]}})";
  EXPECT_EQ(schema_to_json(schema), expected);
  // `copy` sets the same pairs in the same order but its labels, types and property names in
  // another order, so only pair order needs to match for the text to be identical.
  Schema copy;  // the same contents built in another order write the same text
  copy.set_relationship("R", "a", "b", {"p", "q"});
  copy.set_relationship("S", Pairs{{"b", "a"}, {"a", "b"}}, {"x", "y"});
  copy.set_node("a", {});
  copy.set_node("b", {"m", "a", "z"});
  EXPECT_EQ(schema_to_json(copy), expected);
  // Reading the written text back must give the same contents as the schema it was written from.
  Result<Schema> back = schema_from_json(expected);
  ASSERT_TRUE(back) << back.error().message;
  expect_same_contents(schema, *back);
}

// For one type given as several triples, the reader drops repeated pairs in first-seen order and
// unites all their property lists, sorted: ["p"], ["q","p"], [] give p, q.
TEST(SchemaJson, ReaderUnitesTheTriplesOfOneType) {
  Result<Schema> schema = schema_from_json(
      R"({"nodes":{},"relationships":{"R":[["A","B",["p"]], ["C","D",["q","p"]],["A","B",[]]],)"
      R"("ONE":[["X","Y",["w"]]]}})");
  ASSERT_TRUE(schema) << schema.error().message;
  EXPECT_EQ(pairs_of(*schema, "R"), (Pairs{{"A", "B"}, {"C", "D"}}));
  EXPECT_EQ(to_names(schema->rel_properties("R")), (Names{"p", "q"}));
  EXPECT_EQ(pairs_of(*schema, "ONE"), (Pairs{{"X", "Y"}}));
  // "ONE" was read from a one-element list of triples, but since it has a single pair it is
  // written back in the flat triple form.
  EXPECT_NE(schema_to_json(*schema).find(R"("ONE":["X","Y",["w"]])"), std::string::npos);
}

TEST(SchemaJson, RoundTripKeepsEveryName) {
  Schema schema;
  schema.set_node("Ünïcode \"quoted\" back\\slash", {"tab\there", std::string("nul\0byte", 8), "😀"});
  schema.set_node("", {""});
  schema.set_relationship("REL\n", "Src\x1f", "Tgt\x7f", {"\\u0041"});
  Result<Schema> back = schema_from_json(schema_to_json(schema));
  ASSERT_TRUE(back) << back.error().message;
  expect_same_contents(schema, *back);
}

// Accepted shapes: keys in either order, with repeated property names collapsing; a two-element
// array of nodes then relationships, with surrounding whitespace; an unknown key whose value, of
// any JSON kind, is skipped; a label given twice; and a surrogate pair with an escaped slash.
TEST(SchemaJson, ReaderAcceptsBothTopLevelShapes) {
  struct Case {
    const char* json;
    Names labels;
    Names types;
  };
  const Case cases[] = {
      {R"({"relationships":{"R":["A","B",["w"]]},"nodes":{"A":["x","x","y"]}})", {"A"}, {"R"}},
      {" \n\t[ {\"A\":[]} , {} ] \r\n", {"A"}, {}},
      {R"({"nodes":{},"relationships":{},"extra":[1,-2.5e-3,true,false,null,{"k":"v"},"\u00e9"]})", {}, {}},
      {R"({"nodes":{"A":["x"],"A":["y"]},"relationships":{}})", {"A"}, {}},
      {R"({"nodes":{"\ud83d\ude00\/":[]},"relationships":{}})", {"😀/"}, {}},
  };
  for (const Case& c : cases) {
    Result<Schema> schema = schema_from_json(c.json);
    ASSERT_TRUE(schema) << c.json << ": " << schema.error().message;
    EXPECT_EQ(to_names(schema->node_labels()), c.labels) << c.json;
    EXPECT_EQ(to_names(schema->rel_types()), c.types) << c.json;
  }
  // `cases[0]` again, to check that the repeated "x" in its property list is collapsed.
  Result<Schema> merged = schema_from_json(cases[0].json);
  EXPECT_EQ(to_names(merged->node_properties("A")), (Names{"x", "y"}));
  EXPECT_EQ(to_names(merged->rel_properties("R")), (Names{"w"}));
  // With a label repeated inside "nodes", the later list wins outright instead of being united.
  Result<Schema> last = schema_from_json(cases[3].json);
  EXPECT_EQ(to_names(last->node_properties("A")), (Names{"y"}));
}

// The column of the first occurrence of `marker` in `json` (1-based), plus `offset`.
std::size_t column_of(const std::string& json, const std::string& marker, int offset = 0) {
  // `find` gives a 0-based index, so 1 is added: in "ab]" the marker "]" is at index 2, column 3.
  return json.find(marker) + 1 + offset;
}

// Each message is "<description> at line L column C", with 1-based columns that restart on every
// line. Scalars of the wrong type point at their last character, containers of the wrong type at
// the character before their opening bracket, length and missing-field faults at the closing
// bracket or brace, lexical faults at the offending character, and end-of-input faults at the last
// character (column 0 for empty input).
TEST(SchemaJson, ReaderFaultsNameWhatAndWhere) {
  struct Case {
    std::string json;
    std::string description;
    std::size_t line;
    std::size_t column;
  };
  const std::string rel2 = R"({"nodes":{},"relationships":{"R":["A","B"]}})";
  const std::string rel4 = R"({"nodes":{},"relationships":{"R":["A","B",[],1]}})";
  const std::string dup = R"({"nodes":{},"nodes":{}})";
  const std::string booly = R"({"nodes":{},"relationships":true})";
  const std::string mapped = R"({"nodes":{},"relationships":{"R":{}}})";
  const std::string multi = "{\n  \"nodes\": {\"A\": [1]},\n  \"relationships\": {}\n}";
  const std::string list0 = R"({"nodes":{},"relationships":{"R":[]}})";
  const std::string list2 = R"({"nodes":{},"relationships":{"R":[["A","B",[]],["A","B"]]}})";
  const std::string list_x = R"({"nodes":{},"relationships":{"R":[["A","B",[]],"x"]}})";
  const std::string list_unclosed = R"({"nodes":{},"relationships":{"R":[["A","B",[]])";
  const Case cases[] = {
      {"{}", "missing field `nodes`", 1, 2},
      {R"({"nodes":{}})", "missing field `relationships`", 1, 12},
      {R"({"relationships":{}})", "missing field `nodes`", 1, 20},
      {dup, "duplicate field `nodes`", 1, column_of(dup, "\"nodes\":{}}") + 6},
      {"[{}]", "invalid length 1, expected struct Schema with 2 elements", 1, 4},
      {"[]", "invalid length 0, expected struct Schema with 2 elements", 1, 2},
      {rel2, "invalid length 2, expected a tuple of size 3", 1, column_of(rel2, "]")},
      {rel4, "trailing characters", 1, column_of(rel4, "1]")},
      {"[{},{},{}]", "trailing characters", 1, 8},
      {"1", "invalid type: integer `1`, expected struct Schema", 1, 1},
      {R"("s")", "invalid type: string \"s\", expected struct Schema", 1, 3},
      {R"({"nodes":[],"relationships":{}})", "invalid type: sequence, expected a map", 1, 9},
      {booly, "invalid type: boolean `true`, expected a map", 1, column_of(booly, "true", 3)},
      {R"({"nodes":{"A":"x"},"relationships":{}})", "invalid type: string \"x\", expected a sequence", 1, 17},
      {R"({"nodes":{"A":[null]},"relationships":{}})", "invalid type: null, expected a string", 1, 19},
      {R"({"nodes":{"A":[2.5]},"relationships":{}})", "invalid type: floating point `2.5`, expected a string", 1, 18},
      {R"({"nodes":{"A":[713.8921e22]}})", "invalid type: floating point `7138921000000000536608768.0`, expected a string", 1, 26},
      {R"({"nodes":{"A":[-1e-400]}})", "invalid type: floating point `-0.0`, expected a string", 1, 22},
      {mapped, "invalid type: map, expected a tuple of size 3", 1, column_of(mapped, "{}}", -1)},
      {list2, "invalid length 2, expected a tuple of size 3", 1, column_of(list2, "\"B\"]]", 3)},
      {list_x, "invalid type: string \"x\", expected a tuple of size 3", 1, column_of(list_x, "\"x\"", 2)},
      {list_unclosed, "EOF while parsing a list", 1, list_unclosed.size()},
      {list0, "invalid length 0, expected a tuple of size 3", 1, column_of(list0, "]")},
      {multi, "invalid type: integer `1`, expected a string", 2, 19},
      // Lexical faults.
      {"", "EOF while parsing a value", 1, 0},
      {"{\"nodes\":{},\"relationships\":{}} x", "trailing characters", 1, 33},
      {R"({"nodes":{"A":["x)", "EOF while parsing a string", 1, 17},
      {R"({"nodes":{"A":["\q"]}})", "invalid escape", 1, 18},
      {R"({"nodes":{"A":["\u12G4"]}})", "invalid escape", 1, 21},
      {R"({"nodes":{"A":["\ud800"]}})", "lone surrogate in \\u escape", 1, 22},
      {R"({"nodes":{"A":["\udc00"]}})", "lone surrogate in \\u escape", 1, 22},
      {"{\"nodes\":{\"A\":[\"a\tb\"]}}", "control character (\\u0000-\\u001F) found while parsing a string", 1, 18},
      {R"({"nodes":{},"x":01})", "invalid number", 1, 18},
      {R"({"nodes":{},"x":-})", "invalid number", 1, 18},
      {R"({"nodes":{},"x":1.})", "invalid number", 1, 19},
      {R"({"nodes":{},"x":1e400,"relationships":{}})", "", 0, 0},  // skipped numbers need no range
      {R"({"nodes":{"A":[1e400]}})", "number out of range", 1, 20},
      {R"({"nodes":{},"x":nul})", "invalid literal", 1, 20},
      {R"({"nodes" {}})", "expected `:`", 1, 10},
      {R"({"nodes":{}  "relationships":{}})", "expected `,` or `}`", 1, 14},
      {R"({"nodes":{"A":["a" "b"]}})", "expected `,` or `]`", 1, 20},
      {R"({"nodes":{"A":["a",]}})", "trailing comma", 1, 20},
      {R"({"nodes":{},})", "trailing comma", 1, 13},
      {R"({1:2})", "key must be a string", 1, 2},
      {R"({"nodes":{})", "EOF while parsing an object", 1, 11},
      {R"({"nodes":{},"x":[)", "EOF while parsing a list", 1, 17},
      {R"({"nodes":{},"x":@})", "expected value", 1, 17},
      {"{\"nodes\":\xff}", "invalid UTF-8", 1, 10},
  };
  for (const Case& c : cases) {
    Result<Schema> schema = schema_from_json(c.json);
    if (c.line == 0) {
      EXPECT_TRUE(schema) << c.json;
      continue;
    }
    ASSERT_FALSE(schema) << c.json;
    EXPECT_EQ(schema.error().message, c.description + " at line " + std::to_string(c.line) +
                                          " column " + std::to_string(c.column))
        << c.json;
  }
}

// Each "é" is two bytes but one character, so the closing quote of "x" is at character 18 although
// it is at byte 20.
TEST(SchemaJson, ColumnsCountCharactersNotBytes) {
  Result<Schema> schema = schema_from_json(R"({"nodes":{"éé":"x"},"relationships":{}})");
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().message, "invalid type: string \"x\", expected a sequence at line 1 column 18");
}

// 200000 unclosed brackets or nested objects must yield a "recursion limit exceeded" fault instead
// of exhausting the stack; only the message prefix is checked, because the column depends on where
// the limit trips.
TEST(SchemaJson, DeepNestingIsBoundedNotRecursedInto) {
  for (char open : {'[', '{'}) {
    std::string json = "{\"x\":";
    for (int i = 0; i < 200000; ++i) json += open == '[' ? "[" : "{\"k\":";
    Result<Schema> schema = schema_from_json(json);
    ASSERT_FALSE(schema);
    EXPECT_EQ(schema.error().message.rfind("recursion limit exceeded at line 1 column ", 0), 0u)
        << schema.error().message;
  }
  // The outer object counts as one level, so 127 nested arrays (128 levels in total) are accepted
  // while 128 nested arrays (129 levels) are rejected.
  std::string ok = "{\"nodes\":{},\"relationships\":{},\"x\":";  // top level counts as one
  ok += std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(schema_from_json(ok));
  std::string too_deep = "{\"nodes\":{},\"relationships\":{},\"x\":";
  too_deep += std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_FALSE(schema_from_json(too_deep));
}

// Each round applies 1 to 4 random edits to valid output: replace or insert one byte from an
// alphabet of JSON punctuation, digits, literal letters, whitespace and the two bytes of "é", or
// erase 1 to 3 bytes. Edits can split a multi-byte character. Every rejection must still name a
// position, every accepted text must survive a write and read round trip, and at least one round
// must be accepted.
TEST(SchemaJson, MutatedInputNeverCrashesAndRoundTripsWhenAccepted) {
  Schema schema = movie_schema();
  schema.set_node("Ω\"\\", {"\x01", "é"});
  const std::string valid = schema_to_json(schema);
  const std::string alphabet = "{}[]\",:\\u0123456789eE+-.truefalsnl \n\tx\xc3\xa9";
  std::mt19937 random(20261211);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string json = valid;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !json.empty(); ++e) {
      std::size_t at = random() % json.size();
      char ch = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: json[at] = ch; break;
        case 1: json.insert(json.begin() + static_cast<long>(at), ch); break;
        default: json.erase(at, 1 + random() % 3); break;
      }
    }
    Result<Schema> parsed = schema_from_json(json);
    if (!parsed) {
      EXPECT_NE(parsed.error().message.find(" at line "), std::string::npos) << json;
      continue;
    }
    ++accepted;
    Result<Schema> again = schema_from_json(schema_to_json(*parsed));
    ASSERT_TRUE(again) << json;
    expect_same_contents(*parsed, *again);
  }
  EXPECT_GT(accepted, 0);
}

// --- debug text form ------------------------------------------------------------------------

TEST(DebugForm, QuotesAndEscapes) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"Person", "\"Person\""},
      {"", "\"\""},
      {"a\\b\"c", "\"a\\\\b\\\"c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("\0", 1), "\"\\0\""},
      {"\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"\xc2\x85\xc2\xa0", "\"\\u{85}\xc2\xa0\""},  // U+0085 is a control, U+00A0 is not
      {"it's Ünïcode 😀", "\"it's Ünïcode 😀\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
  // Lists are bracketed, with each element quoted by the same rules and elements separated by ",
  // ".
  EXPECT_EQ(debug_list(Names{}), "[]");
  EXPECT_EQ(debug_list(Names{"A", "b\""}), "[\"A\", \"b\\\"\"]");
  EXPECT_STREQ(debug_bool(true), "true");
  EXPECT_STREQ(debug_bool(false), "false");
}

}  // namespace
}  // namespace tessark
