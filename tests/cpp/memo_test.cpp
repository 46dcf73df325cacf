// The fast and the memoised grammar runs against the plain one: identical results on a large
// corpus, the real-world queries, their prefixes, seeded mutations and hostile nestings; and a
// rule-invocation count that grows linearly on the nestings that make the plain run exponential.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parser/grammar.hpp"

namespace tessark {
namespace {

// Everything a run yields, as one comparable text.
std::string outcome_text(const std::variant<MatchTree, SyntaxError, ParseLimitError>& outcome) {
  if (const auto* tree = std::get_if<MatchTree>(&outcome)) {
    std::string out = "tree ";
    for (const MatchNode& node : tree->nodes) {
      out += std::to_string(static_cast<int>(node.rule)) + ":" + std::to_string(node.start) + "-" +
             std::to_string(node.end) + "/" + std::to_string(node.subtree_end) + " ";
    }
    return out;
  }
  if (const auto* error = std::get_if<SyntaxError>(&outcome)) {
    std::string out = "error " + error->report() + "\nexpected text:";
    for (const std::string& text : error->expected_text) out += " [" + text + "]";
    return out;
  }
  return "limit " + std::get<ParseLimitError>(outcome).message;
}

std::vector<std::string> load_corpus() {
  std::vector<std::string> texts = {
      "", "RETURN", "RETURN 1 ;;", "MATCH (n RETURN n", "MATCH (n)\nRETURN n.",
      "MATCH (n)\r\nWHERE\tn.x = \nRETURN n", "MATCH (n) WHERE n.x IS NULL RETURN n",
      "RETURN *, n", "MATCH (a)-[*..5]->(b)", "RETURN [x IN [1,2] | x]", "RETURN [x IN [1,2]]",
      "RETURN any(x IN [1] WHERE x > 0), all(a, b)", "RETURN a[1..3], a[..], a[1], a[b[c]..]",
      "MATCH (a) WITH a RETURN a UNION ALL MATCH (b) RETURN b",
      "MATCH (n) WHERE EXISTS { (n)-[:R]->(:M {x: 1}) } RETURN n",
      "RETURN CASE n WHEN 1 THEN 'a' ELSE 'b' END", "RETURN {a: [1, {b: [2]}]}",
      "RETURN 0x1F, 1e5, .5, 'it''s', \"q\\\"\", `odd name`",
      "MATCH (n) WHERE n.x IS NOT NULL AND n.y IS /* c */ NULL RETURN n.z IS NULL",
      "MATCH (n) WHERE n.x IS NULL (0) RETURN n", "RETURN n.x ISNULL, n.y IS NOTNULL",
      "RETURN x[1..3], x[0..], collect(n)[0..5], 1e9, .5, 2.5e-3, 1.",
      "RETURN 'It\\'s', \"a\\u00e9\\\"\", '\\U0001F600', 'bad\\q', 'x\\u12'",
      "MATCH (n) WITH *, n.x AS y RETURN *, y", "RETURN x, *",
      "RETURN [x IN list], [x IN list, 2], x IN list, n.a STARTS WITH m.b, trueValue, nullable",
      "RETURNx", "OPTIONALMATCH (n) RETURN distinctName",
      "WITH asc, Ascending, ends, _and, and_, or1 AS ORDERx RETURN ORDERx", "RETURN and\x80",
      "RETURN ORDER\xA9", "RETURN as\x80x", "RETURN n.x OR\x80",
      "MATCH (count:Order)-[:CONTAINS|RETURN*..3]->(m {end: 1}) RETURN count.match AS exists",
      "MATCH (n) WHERE n:Person OR NOT n:A:B AND n.x:C RETURN n:, n:A|B, desc",
      "CALL db.create.x() YIELD return AS all RETURN all ORDER BY all DESC",
      "RETURN reduce(a = 0, x IN [1, 2] | a + x), reduce(a = 0, x IN y a), reduce(a)",
      // names read as calls, projections or variables by what follows them
      "RETURN a.b.`c`.d(x), `a`.b(), a {.x}, a/**/ (1), a\n{.y}, a.b.c, a.b.c (1), count {.x}, f",
      "RETURN x.`y`, a.`b`.c(1) + x.`y z`", "RETURN a.`b c`(1)", "RETURN a.b {x}", "RETURN a.(1)",
      "RETURN a.1(2)", "RETURN a. b(1)", "RETURN a .b(1)", "RETURN a.b.", "RETURN a {",
      "RETURN a.b(", "RETURN a.`b", "RETURN a.é(1)", "RETURN aé(1)", "RETURN a.b.c",
      // expressions entered three times at one place: the fast run stores the second run and
      // replays it at the third
      "RETURN a[({k: 1})..], a[({k: ({k: x.y})})..2], [x IN l WHERE x:A | ({k: 1})]",
      "MATCH (a) WHERE EXISTS { MATCH (a)-->(b) WHERE b.x RETURN b } AND (a)-[:R]->() RETURN a",
      "MATCH (a) RETURN COUNT { (a)--() WHERE a.x }, COLLECT { MATCH (a) RETURN a.y UNION MATCH (b) RETURN b.y }",
      "RETURN [(a)-->(b) WHERE b.x | b.y], [p = (a)<-[:R*1..2]-() | p], [(a), (b)], (a) - (b)",
      "RETURN exists((a)-->()), NOT (a)-->(), EXISTS { (a)-->() AND x }, size{(a)}, count{(a)",
      "MATCH (n:A|B&!C:%)-->(m:(A|:B)) WHERE n:A|B AND m:!(C&D) RETURN [x IN l WHERE x:A | x]",
      "RETURN [x IN l WHERE x:A|B], [x IN l WHERE x:A|B | x.y], n:A|, n:(A, n:!",
      "MATCH (n:A|) SET n:A|B REMOVE n:!A",
      "RETURN p {.name, .*, k: p.x || 'a', v}, p{}, p {.}, x IS :: INTEGER | FLOAT, x :: LIST<STRING NOT NULL>",
      "RETURN [x IN l WHERE x :: INTEGER | x], x IS NOT TYPED ANY<, x :: , a ||| b",
      "EXPLAIN LOAD CSV WITH HEADERS FROM 'f' AS row FIELDTERMINATOR ';' MATCH (n:L) USING INDEX n:L(p) "
      "USING JOIN ON n FOREACH (x IN row | SET n.p = x) CALL (n) { CREATE (m) } IN TRANSACTIONS OF 5 ROWS",
      "PROFILE FOREACH (x IN l | ) LOAD CSV FROM AS r MATCH (n) USING SCAN n: CALL { RETURN 1 } IN TRANSACTIONS OF",
  };
  std::ifstream corpus(TESSARK_TEST_CORPUS "/queries.txt");
  for (std::string line; std::getline(corpus, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  return texts;
}

// The "query" texts of the real-world corpus (one JSON object a line), JSON escapes decoded.
std::vector<std::string> load_real_world() {
  std::vector<std::string> texts;
  std::ifstream file(TESSARK_TEST_REAL_WORLD "/queries.jsonl");
  const std::string key = "\"query\": \"";
  for (std::string line; std::getline(file, line);) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string text;
    for (std::size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        text += line[i];
        continue;
      }
      const char escaped = line[++i];
      if (escaped == 'u' && i + 4 < line.size()) {
        unsigned code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (code >= 0xD800 && code < 0xDC00 && i + 6 < line.size() && line[i + 1] == '\\') {
          const unsigned low = std::stoul(line.substr(i + 3, 4), nullptr, 16);
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        if (code < 0x80) {
          text += static_cast<char>(code);
        } else if (code < 0x800) {
          text += static_cast<char>(0xC0 | (code >> 6));
          text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
          text += static_cast<char>(0xE0 | (code >> 12));
          text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          text += static_cast<char>(0xF0 | (code >> 18));
          text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
          text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          text += static_cast<char>(0x80 | (code & 0x3F));
        }
        continue;
      }
      switch (escaped) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        default: text += escaped; break;  // \" \\ \/
      }
    }
    texts.push_back(text);
  }
  return texts;
}

// Random edits: deletions, duplications, insertions of grammar-significant characters and
// truncations, so that most mutants fail at some interesting place.
std::string mutate(const std::string& text, std::mt19937& rng) {
  static const std::string alphabet = "()[]{}<>-:,.|*'\"`$;=+ \n/\\aINWHEREISNULLux0123e";
  std::string out = text;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 4) {
      case 0:
        if (at < out.size()) out.erase(at, 1 + rng() % 3);
        break;
      case 1:
        out.insert(at, 1, alphabet[rng() % alphabet.size()]);
        break;
      case 2:
        if (at < out.size()) out.insert(at, out.substr(at, 1 + rng() % 8));
        break;
      default:
        out.resize(at);
        break;
    }
  }
  return out;
}

// Nestings of every kind up to and past the nesting bound, closed, unclosed and broken.
std::vector<std::string> hostile_nestings() {
  std::vector<std::string> texts;
  const char* opens[] = {"[", "(", "{a:", "a[", "[x IN ", "a[1..", "x IS NULL AND (", "any(x IN ",
                         "CASE WHEN ", "f(", "EXISTS { (n {a:"};
  const char* closes[] = {"]", ")", "}", "]", " | x]", "]", ")", " WHERE x)", " THEN 1 END",
                          ")", "}) }"};
  for (std::size_t i = 0; i < std::size(opens); ++i) {
    for (int depth : {1, 2, 7, 63, 64, 65, 70}) {
      std::string open, close;
      for (int d = 0; d < depth; ++d) {
        open += opens[i];
        close += closes[i];
      }
      // An empty core: the innermost expression fails at its first byte, where the fast run
      // skips it, while the exact run enters it (and its nesting level) first.
      for (const char* core : {"1", ""}) {
        texts.push_back("RETURN " + open + core + close);
        texts.push_back("RETURN " + open + core);
        texts.push_back("RETURN " + open + core + close.substr(0, close.size() / 2) + ", " +
                        close.substr(close.size() / 2));
      }
    }
  }
  // Nested clauses, which the runs go through without the expression memo: past the bound the
  // fast run must stop as soon as the exact one does.
  for (int depth : {31, 32, 33, 64}) {
    std::string open_calls, close_calls, open_foreach, close_foreach;
    for (int d = 0; d < depth; ++d) {
      open_calls += "CALL { ";
      close_calls += " }";
      open_foreach += "FOREACH (x IN l | ";
      close_foreach += ")";
    }
    texts.push_back(open_calls + "MATCH (n:A|B) RETURN n {.p}" + close_calls);
    texts.push_back(open_foreach + "SET x.p = x.q || 'a'" + close_foreach);
  }
  return texts;
}

// Every run mode against the plain one (the reference): the same match tree or the same error,
// report and all.
TEST(Memo, FastAndMemoisedRunsMatchPlainRun) {
  const std::vector<std::string> corpus = load_corpus();
  ASSERT_GT(corpus.size(), 100u);
  std::mt19937 rng(20261211);
  std::size_t compared = 0;
  auto compare = [&](const std::string& text) {
    const std::string plain = outcome_text(CypherParser::run(Rule::cypher, text, ParseMode::plain));
    ASSERT_EQ(outcome_text(CypherParser::run(Rule::cypher, text, ParseMode::memoised)), plain)
        << "text: " << text;
    ParseStats stats;
    const auto fast = CypherParser::run(Rule::cypher, text, ParseMode::fast, &stats);
    ASSERT_EQ(outcome_text(fast), plain) << "text: " << text;
    // a text the grammar accepts is accepted by the fast run itself, not by the exact rerun
    ASSERT_FALSE(std::holds_alternative<MatchTree>(fast) && stats.exact_run) << "text: " << text;
    ++compared;
  };
  for (const std::string& text : corpus) {
    compare(text);
    for (std::size_t length = 0; length < text.size(); length += 1 + text.size() / 16) {
      compare(text.substr(0, length));
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  const std::vector<std::string> real_world = load_real_world();
  ASSERT_GT(real_world.size(), 9000u);
  for (const std::string& text : real_world) {
    compare(text);
    for (std::size_t length = text.size() / 4; length < text.size(); length += 1 + text.size() / 4) {
      compare(text.substr(0, length));
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The plain run is exponential on these: the memoised exact run is the reference here.
  for (const std::string& text : hostile_nestings()) {
    ASSERT_EQ(outcome_text(CypherParser::run(Rule::cypher, text, ParseMode::fast)),
              outcome_text(CypherParser::run(Rule::cypher, text, ParseMode::memoised)))
        << "text: " << text;
    ++compared;
  }
  while (compared < 100000) {
    const std::string& base = compared % 2 == 0 ? corpus[rng() % corpus.size()]
                                                : real_world[rng() % real_world.size()];
    compare(mutate(base, rng));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

std::uint64_t invocations(const std::string& text, ParseMode mode = ParseMode::memoised) {
  ParseStats stats;
  (void)CypherParser::run(Rule::cypher, text, mode, &stats);
  return stats.rule_invocations;
}

// The fast run skips a rule at a byte its first-byte set rules out: there the rule must fail
// consuming nothing, so an exact run of it fails with every failure at its start. Checked for
// every rule, every byte value and the end of the text, followed by corpus texts.
// A run that starts from a recycled buffer (longer than it needs, last filled by another text)
// gives the same tree or report as a run that starts from nothing.
TEST(Memo, RecycledBufferChangesNoOutcome) {
  std::string long_text = "MATCH (n:Person) WHERE n.age > 1";
  for (int i = 0; i < 200; ++i) long_text += " AND n.x" + std::to_string(i) + " = [1, 2, {k: 'v'}]";
  long_text += " RETURN n";
  for (std::string_view text :
       {"RETURN x", "MATCH (n RETURN n", "MATCH (a)-[:R]->(b) RETURN a.b"}) {
    const std::string fresh = outcome_text(CypherParser::run(Rule::cypher, text));
    auto long_outcome = CypherParser::run(Rule::cypher, long_text);
    ASSERT_TRUE(std::holds_alternative<MatchTree>(long_outcome));
    CypherParser::recycle(std::move(std::get<MatchTree>(long_outcome)));
    EXPECT_EQ(outcome_text(CypherParser::run(Rule::cypher, text)), fresh) << text;
  }
}

TEST(Memo, RulesSkippedByFirstByteFailThere) {
  std::mt19937 rng(16);
  const std::vector<std::string> corpus = load_corpus();
  std::size_t skipped = 0;
  for (unsigned byte = 0; byte <= 256; ++byte) {
    for (int i = 0; i < (byte == 256 ? 1 : 12); ++i) {
      std::string text;
      if (byte < 256) {
        const std::string& base = corpus[rng() % corpus.size()];
        text = std::string(1, static_cast<char>(byte)) + base.substr(rng() % (base.size() + 1));
      }
      for (std::size_t r = 0; r < kRuleCount; ++r) {
        const auto rule = static_cast<Rule>(r);
        if (rule_may_start(rule, text)) continue;
        ++skipped;
        const auto outcome = CypherParser::run(rule, text, ParseMode::memoised);
        const auto* error = std::get_if<SyntaxError>(&outcome);
        ASSERT_NE(error, nullptr) << rule_name(rule) << " on " << text;
        EXPECT_EQ(error->position, 0u) << rule_name(rule) << " on " << text;
      }
    }
  }
  EXPECT_GT(skipped, 100000u);  // the sets do rule out most rules at most bytes
}

std::string nest(const std::string& open, const std::string& core, const std::string& close,
                 int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += core;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// Each family is parsed at two depths; the cost per extra level must stay constant, so the
// count at depth 2d is at most a little over twice the count at depth d. In the fast mode too,
// whose memo stores fewer runs.
TEST(Memo, RuleInvocationsGrowLinearlyWithNesting) {
  struct Family {
    const char* name;
    std::string (*text)(int depth);
  };
  const Family families[] = {
      {"comprehension", [](int d) { return "RETURN " + nest("[x IN ", "[1]", " | x]", d); }},
      {"quantifier",
       [](int d) { return "RETURN " + nest("any(x IN ", "[1]", " WHERE x > 0)", d); }},
      {"slice", [](int d) { return "RETURN " + nest("a[", "1", "..]", d); }},
      {"list in comprehension fails late",
       [](int d) { return "RETURN " + nest("[x IN [", "1", "] | x", d); }},
      {"null tests", [](int d) { return "RETURN " + nest("(", "x IS NULL", " IS NOT NULL)", d); }},
      {"integer slices", [](int d) { return "RETURN " + nest("a[", "1", "..2]", d); }},
      {"comprehension, no projection", [](int d) { return "RETURN " + nest("[x IN ", "l", "]", d); }},
      {"comprehension fails, list follows",
       [](int d) { return "RETURN " + nest("[x IN ", "l", ", 1]", d); }},
      {"exists query",
       [](int d) { return "RETURN " + nest("EXISTS { MATCH (n) WHERE ", "true", " }", d); }},
      {"count pattern", [](int d) { return "RETURN " + nest("COUNT { (n {k: ", "1", "}) }", d); }},
      {"pattern predicate", [](int d) { return "RETURN " + nest("(a)-->({k: ", "1", "})", d); }},
      {"pattern comprehension",
       [](int d) { return "RETURN " + nest("[(a)-->(b) | ", "1", "]", d); }},
      {"bracketed node, not a pattern", [](int d) { return "RETURN " + nest("(", "a", ") + 1", d); }},
      {"call subqueries",
       [](int d) { return nest("CALL { ", "RETURN 1", " }", d) + " RETURN 1"; }},
      {"call subqueries, unclosed", [](int d) { return nest("CALL { MATCH (n) ", "RETURN 1", "", d); }},
      {"foreach", [](int d) { return nest("FOREACH (x IN l | ", "SET x.a = 1", ")", d); }},
      {"label bar or comprehension bar",
       [](int d) { return "RETURN " + nest("[x IN l WHERE x:A | ", "x", "]", d); }},
      {"no WITH",
       [](int d) { return "MATCH (n) WHERE " + nest("(", "n.x = 1", ")", d) + " RETURN n"; }},
  };
  for (const ParseMode mode : {ParseMode::memoised, ParseMode::fast}) {
    for (const Family& family : families) {
      const std::uint64_t shallow = invocations(family.text(20), mode);
      const std::uint64_t deep = invocations(family.text(40), mode);
      const std::uint64_t deeper = invocations(family.text(60), mode);
      const bool fast = mode == ParseMode::fast;
      EXPECT_LE(deeper - deep, (deep - shallow) * 11 / 10 + 8) << family.name << " fast " << fast;
      EXPECT_LE(deep, 2 * shallow + shallow / 5) << family.name << " fast " << fast;
    }
  }
}

// The documented bound: at most kRuleInvocationsPerByte invocations per byte of text (plus a
// constant), whatever the text.
TEST(Memo, RuleInvocationsStayWithinBoundPerByte) {
  std::mt19937 rng(7);
  const std::vector<std::string> corpus = load_corpus();
  for (int i = 0; i < 20000; ++i) {
    const std::string text = mutate(corpus[rng() % corpus.size()], rng);
    EXPECT_LE(invocations(text), kRuleInvocationsPerByte * text.size() + kRuleInvocationsBase)
        << text;
  }
  for (const char* open : {"[", "(", "{a:", "a[", "[x IN ", "a[1..", "x IS NULL AND (", "(a)-->({k:",
                           "EXISTS { MATCH (n) WHERE ", "[(a)-->() | ", "COUNT { (a {k:",
                           "[x IN l WHERE x:A | ", "(n:(A|("}) {
    std::string text = "RETURN ";
    for (int i = 0; i < 60; ++i) text += open;
    EXPECT_LE(invocations(text), kRuleInvocationsPerByte * text.size() + kRuleInvocationsBase)
        << text;
  }
}

}  // namespace
}  // namespace tessark
