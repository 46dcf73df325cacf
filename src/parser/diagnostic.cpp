// Byte offsets to line, column and character offset (see diagnostic.hpp).
#include "parser/diagnostic.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "parser/peg.hpp"

namespace tessark {

// A "\r" is an ordinary character: before a "\n" it only moves the column, which the "\n" then
// resets, so "\r\n" counts as one line break, as in the syntax-error report.
std::vector<SourcePosition> locate(std::string_view text, std::span<const std::size_t> offsets) {
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  std::vector<SourcePosition> positions(offsets.size());
  SourcePosition at;
  std::size_t byte = 0;
  for (std::size_t index : order) {
    const std::size_t target = std::min(offsets[index], text.size());
    while (byte < target) {
      if (text[byte] == '\n') {
        ++at.line;
        at.column = 1;
      } else {
        ++at.column;
      }
      ++at.offset;
      byte += peg::char_length(text, byte);
    }
    positions[index] = at;
  }
  return positions;
}

std::vector<Diagnostic> locate_findings(std::string_view text, std::vector<Finding> findings) {
  std::vector<std::size_t> offsets;
  offsets.reserve(findings.size() * 2);
  for (const Finding& finding : findings) {
    offsets.push_back(finding.range.begin);
    offsets.push_back(finding.range.end);
  }
  const std::vector<SourcePosition> positions = locate(text, offsets);
  std::vector<Diagnostic> out;
  out.reserve(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    Diagnostic& diagnostic = findings[i].diagnostic;
    diagnostic.start = positions[2 * i];
    diagnostic.end = positions[2 * i + 1];
    out.push_back(std::move(diagnostic));
  }
  return out;
}

Diagnostic parse_diagnostic(std::string_view text, const ParseFailure& failure,
                            std::string message) {
  Diagnostic diagnostic;
  diagnostic.message = std::move(message);
  std::size_t range[2] = {0, text.size()};
  if (failure.syntax) {
    const SyntaxError& syntax = *failure.syntax;
    diagnostic.code = diagnostic_code::kSyntaxError;
    for (Rule rule : syntax.expected) diagnostic.expected.emplace_back(rule_name(rule));
    diagnostic.expected_text = syntax.expected_text;
    range[0] = range[1] = syntax.position;
  } else {
    // Over a limit, or (never from the grammar's own trees) a tree the builder cannot read.
    diagnostic.code = failure.over_limit ? diagnostic_code::kQueryTooLarge
                                         : diagnostic_code::kSyntaxError;
  }
  const std::vector<SourcePosition> positions = locate(text, range);
  diagnostic.start = positions[0];
  diagnostic.end = positions[1];
  return diagnostic;
}

}  // namespace tessark
