// Diagnostics: one per message, with its code, the range of the offending name or node pattern
// (lines, columns and offsets in characters), the suggestion and the data a repair needs; and a
// syntax error's plain-word expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/collect.hpp"
#include "parser/diagnostic.hpp"
#include "parser/grammar.hpp"
#include "testing/movie_schema.hpp"
#include "validator/driver.hpp"

namespace tessark {

void PrintTo(const SourcePosition& p, std::ostream* out) {
  *out << p.line << ":" << p.column << " (offset " << p.offset << ")";
}

namespace {

using Texts = std::vector<std::string>;

using testing::movie_schema;

TEST(Locate, CountsLinesAndCharactersAsTheSyntaxReport) {
  // "a\r\nbü\tc\rd\n": a lone "\r" is an ordinary character, "\r\n" one break, ü two bytes.
  const std::string_view text = "a\r\nb\xC3\xBC\tc\rd\n";
  const std::vector<std::size_t> offsets = {12, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
  const std::vector<SourcePosition> expected = {
      {3, 1, 10}, {1, 1, 0}, {1, 2, 1}, {1, 3, 2}, {2, 1, 3}, {2, 2, 4},
      {2, 3, 5},  {2, 4, 6}, {2, 5, 7}, {2, 6, 8}, {2, 7, 9}, {3, 1, 10}};
  EXPECT_EQ(locate(text, offsets), expected);
  EXPECT_TRUE(locate(text, {}).empty());
}

struct RangeCase {
  std::string_view query;
  std::size_t index;  // which diagnostic of the result
  std::string_view code;
  SourcePosition start, end;
  std::optional<std::string> suggestion;
  Texts expected;
  Texts declared;
};

// Each kind of message on multi-line queries: "\r\n" breaks, tabs, and characters of two bytes
// before the name, so that bytes, characters and columns all differ.
TEST(Diagnostics, RangeAndDataOfEachKind) {
  const RangeCase cases[] = {
      {"MATCH (p:Persn)\r\nRETURN p", 0, "unknown-label", {1, 10, 9}, {1, 15, 14}, "Person", {},
       {}},
      {"MATCH (n)\n\tWHERE n:Movi\r\nRETURN n", 0, "unknown-label", {2, 10, 19}, {2, 14, 23},
       "Movie", {}, {}},
      {"MATCH (p:Person)\r\nSET p:Actr", 0, "unknown-label", {2, 7, 24}, {2, 11, 28},
       std::nullopt, {}, {}},
      {"MATCH (p:Person)\r\nREMOVE p:Movi", 0, "unknown-label", {2, 10, 27}, {2, 14, 31}, "Movie",
       {}, {}},
      {"MATCH (p:Person {name: 'Zo\xC3\xAB'})-[:ACTD_IN]->(m:Movie)\nRETURN p", 0,
       "unknown-relationship-type", {1, 34, 33}, {1, 41, 40}, "ACTED_IN", {}, {}},
      {"MATCH (p:Person)\r\n\tWHERE p.nam = '\xC3\xA9'\r\nRETURN p", 0, "unknown-property",
       {2, 10, 27}, {2, 13, 30}, std::nullopt, {}, {"age", "name"}},
      {"CREATE (p:Person {`nam e`: 1})", 0, "unknown-property", {1, 19, 18}, {1, 26, 25},
       std::nullopt, {}, {"age", "name"}},
      {"MATCH (`\xC3\xA9`)-[r:ACTED_IN {rol: 1}]->()\n\tRETURN r.rol", 0, "unknown-property",
       {1, 26, 25}, {1, 29, 28}, std::nullopt, {}, {"role"}},
      {"MATCH (`\xC3\xA9`)-[r:ACTED_IN {rol: 1}]->()\n\tRETURN r.rol", 1, "unknown-property",
       {2, 11, 48}, {2, 14, 51}, std::nullopt, {}, {"role"}},
      {"MATCH (p:Person)\r\nSET p.x.nam = 1", 1, "unknown-property", {2, 9, 26}, {2, 12, 29},
       std::nullopt, {}, {"age", "name"}},
      {"MATCH (m:Movie)\n  -[:ACTED_IN]->(p:Person)\nRETURN p", 0, "wrong-endpoint", {1, 7, 6},
       {1, 16, 15}, std::nullopt, {"Person"}, {}},
      {"MATCH (m:Movie)\n  -[:ACTED_IN]->(p:Person)\nRETURN p", 1, "wrong-endpoint",
       {2, 17, 32}, {2, 27, 42}, std::nullopt, {"Movie"}, {}},
      {"MATCH (n)\n\tRETURN\tq", 0, "unbound-variable", {2, 9, 18}, {2, 10, 19}, std::nullopt, {},
       {}},
      {"MATCH (n)\r\nRETURN `\xC3\xA9 x`", 0, "unbound-variable", {2, 8, 18}, {2, 13, 23},
       std::nullopt, {}, {}},
      {"MATCH (p)\nRETURN size((p)\n  -->())", 0, "size-of-pattern", {2, 13, 22}, {3, 8, 33},
       std::nullopt, {}, {}},
  };
  Tessark tessark(movie_schema());
  for (const RangeCase& c : cases) {
    ValidationResult result = tessark.validate(c.query);
    ASSERT_EQ(result.diagnostics.size(), result.errors.size()) << c.query;
    ASSERT_LT(c.index, result.diagnostics.size()) << c.query;
    const Diagnostic& d = result.diagnostics[c.index];
    EXPECT_EQ(d.code, c.code) << c.query;
    EXPECT_EQ(d.message, result.errors[c.index]) << c.query;
    EXPECT_EQ(d.start, c.start) << c.query;
    EXPECT_EQ(d.end, c.end) << c.query;
    EXPECT_EQ(d.suggestion, c.suggestion) << c.query;
    EXPECT_EQ(d.expected, c.expected) << c.query;
    EXPECT_EQ(d.declared, c.declared) << c.query;
    EXPECT_TRUE(d.expected_text.empty()) << c.query;
  }
}

// A syntax error stands at its failure position, with the report's line and column and the
// rules of its message.
TEST(Diagnostics, SyntaxErrorAtTheReportsPosition) {
  const std::string_view query = "MATCH (n)\r\n\t\xC3\xA9WHERE n.x =\r\nRETURN n";
  ValidationResult result = Tessark(movie_schema()).validate(query);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  const Diagnostic& d = result.diagnostics[0];
  EXPECT_EQ(d.code, "syntax-error");
  EXPECT_EQ(d.message, result.errors[0]);
  EXPECT_EQ(d.start, (SourcePosition{2, 2, 12}));
  EXPECT_EQ(d.end, d.start);
  EXPECT_NE(result.errors[0].find("--> 2:2\n"), std::string::npos) << result.errors[0];
  std::string listed = "expected ";
  for (std::size_t i = 0; i < d.expected.size(); ++i) {
    if (i > 0) listed += d.expected.size() == 2 ? " or " : (i + 1 == d.expected.size() ? ", or " : ", ");
    listed += d.expected[i];
  }
  EXPECT_TRUE(result.errors[0].ends_with(" = " + listed)) << result.errors[0];

  // Extraction reports the same place; its message is its own error text, prefix included.
  QueryInfo info = extract_query_info(query);
  ASSERT_EQ(info.diagnostics.size(), 1u);
  EXPECT_EQ(info.diagnostics[0].message, info.errors[0]);
  EXPECT_EQ(info.diagnostics[0].start, d.start);
  EXPECT_EQ(info.diagnostics[0].expected, d.expected);
  EXPECT_EQ(info.diagnostics[0].expected_text, d.expected_text);
}

struct PlainWordsCase {
  std::string_view query;
  Texts present;  // among the expected texts
  Texts absent;   // not among them
};

// Typical mistakes: what could stand where the parse failed, as a user writes it; the same from
// every way of running the grammar.
TEST(Diagnostics, SyntaxErrorsInPlainWords) {
  // Pieces of tokens (names, numbers, parameters, strings) are never listed.
  const Texts token_pieces = {"0x", "0o", "`", "$", "e", "..", "_"};
  const PlainWordsCase cases[] = {
      {"MATCH (p:Person RETURN p", {")", ":", "{"}, {}},
      {"MATCH (a)-[r:KNOWS->(b) RETURN a", {"]", "|", "*", "{"}, {}},
      {"MATCH (n:Person {name: 'x') RETURN n", {"}", ","}, {")"}},
      {"RETURN [1, 2", {"]", ","}, {}},
      {"MACTH (n) RETURN n", {"MATCH", "OPTIONAL", "RETURN", "WITH", "UNWIND", "CREATE"}, {}},
      {"MATCH (n) RETRUN n", {"RETURN", "WHERE", "WITH", ",", "MATCH"}, {"ORDER BY"}},
      {"MATCH (n) RETURN n ORDR BY n", {",", "ORDER BY", "SKIP", "LIMIT", "AS", "UNION"}, {}},
      {"MATCH (n) RETURN n ORDER n", {"ORDER BY", "SKIP", "LIMIT"}, {"BY"}},
      {"MATCH (n) WHERE n.age > RETURN n", {"(", "[", "{", "-", "CASE"}, {"NOT", ">"}},
      {"MATCH (n) WHERE n.name STARTS 'A' RETURN n", {"STARTS WITH", "ENDS WITH", "CONTAINS"}, {"STARTS"}},
      {"MATCH (n) WHERE n.x IS 1 RETURN n", {"IS NULL", "IS NOT NULL", "IN"}, {"IS"}},
      {"MATCH (n) RETURN", {"*", "DISTINCT", "(", "[", "NOT"}, {}},
      {"MATCH (n) RETURN n,", {"(", "[", "{"}, {","}},
      {"MATCH (n) WHERE (n.x = 1 RETURN n", {")", "AND", "OR"}, {}},
  };
  for (const PlainWordsCase& c : cases) {
    std::optional<Texts> first;
    for (ParseMode mode : {ParseMode::fast, ParseMode::memoised, ParseMode::plain}) {
      auto outcome = CypherParser::run(Rule::cypher, c.query, mode);
      const auto* error = std::get_if<SyntaxError>(&outcome);
      ASSERT_NE(error, nullptr) << c.query;
      if (!first) {
        first = error->expected_text;
      } else {
        EXPECT_EQ(error->expected_text, *first) << c.query;
      }
    }
    const Texts& texts = *first;
    auto has = [&](const std::string& text) {
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    std::string listed;
    for (const std::string& text : texts) listed += "[" + text + "]";
    for (const std::string& text : c.present) EXPECT_TRUE(has(text)) << c.query << ": " << text << " in " << listed;
    for (const std::string& text : c.absent) EXPECT_FALSE(has(text)) << c.query << ": " << text << " in " << listed;
    for (const std::string& text : token_pieces) EXPECT_FALSE(has(text)) << c.query << ": " << text;
    Texts unique = texts;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << c.query;
  }
}

}  // namespace
}  // namespace tessark
