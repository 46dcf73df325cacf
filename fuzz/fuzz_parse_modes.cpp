// Fuzz target: arbitrary bytes through the grammar's three runs. The fast run (with its exact
// rerun for a failing text) and the memoised exact run must give the same outcome; the plain run,
// the reference, joins them on texts shallow enough for its exponential cost.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "parser/grammar.hpp"

namespace {

using tessark::CypherParser;
using tessark::MatchTree;
using tessark::ParseLimitError;
using tessark::ParseMode;
using tessark::Rule;
using tessark::SyntaxError;
using Outcome = std::variant<MatchTree, SyntaxError, ParseLimitError>;

bool same(const Outcome& a, const Outcome& b) {
  if (a.index() != b.index()) return false;
  if (const auto* tree = std::get_if<MatchTree>(&a)) {
    const auto& other = std::get<MatchTree>(b).nodes;
    if (tree->nodes.size() != other.size()) return false;
    for (std::size_t i = 0; i < other.size(); ++i) {
      const auto& x = tree->nodes[i];
      const auto& y = other[i];
      if (x.rule != y.rule || x.start != y.start || x.end != y.end ||
          x.subtree_end != y.subtree_end) {
        return false;
      }
    }
    return true;
  }
  if (const auto* error = std::get_if<SyntaxError>(&a)) {
    const SyntaxError& other = std::get<SyntaxError>(b);
    return error->expected == other.expected && error->unexpected == other.unexpected &&
           error->position == other.position && error->line == other.line &&
           error->column == other.column && error->line_text == other.line_text &&
           error->expected_text == other.expected_text;
  }
  return std::get<ParseLimitError>(a).message == std::get<ParseLimitError>(b).message;
}

// Whether the plain run stays cheap on `text`: short, and brackets nested at most three deep.
bool shallow(std::string_view text) {
  if (text.size() > 512) return false;
  int depth = 0;
  for (char c : text) {
    if (c == '(' || c == '[' || c == '{') {
      if (++depth > 3) return false;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome memoised = CypherParser::run(Rule::cypher, text, ParseMode::memoised);
  if (!same(CypherParser::run(Rule::cypher, text, ParseMode::fast), memoised)) __builtin_trap();
  if (shallow(text) && !same(CypherParser::run(Rule::cypher, text, ParseMode::plain), memoised)) {
    __builtin_trap();
  }
  return 0;
}
