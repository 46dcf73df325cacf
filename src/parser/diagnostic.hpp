// Diagnostics: each message of a validation or a parse as a record a program can act on, with a
// stable code, where in the query it is, and the data a repair needs.
//
// Positions count as the syntax-error report does: lines from 1, broken by "\n" (so "\r\n" is
// one break); columns from 1 and offsets from 0 in characters (Unicode scalar values), a tab
// being one. The checks work with byte offsets (SourceRange, ast.hpp); `locate` turns those into
// positions once, when the diagnostics are made.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/grammar.hpp"

namespace tessark {

struct SourcePosition {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t offset = 0;  // characters before the position

  bool operator==(const SourcePosition&) const = default;
};

// The codes, one per kind of message (the README lists them with their messages).
namespace diagnostic_code {
inline constexpr std::string_view kSyntaxError = "syntax-error";
inline constexpr std::string_view kQueryTooLarge = "query-too-large";
inline constexpr std::string_view kUnknownLabel = "unknown-label";
inline constexpr std::string_view kUnknownRelationshipType = "unknown-relationship-type";
inline constexpr std::string_view kUnknownProperty = "unknown-property";
inline constexpr std::string_view kWrongEndpoint = "wrong-endpoint";
inline constexpr std::string_view kUnboundVariable = "unbound-variable";
inline constexpr std::string_view kSizeOfPattern = "size-of-pattern";
}  // namespace diagnostic_code

struct Diagnostic {
  std::string code;
  std::string message;  // exactly the text of the matching error
  SourcePosition start, end;  // the offending name or construct, `end` exclusive
  std::optional<std::string> suggestion;  // the "did you mean" name
  std::vector<std::string> expected;       // syntax error: rule names; wrong endpoint: labels
  std::vector<std::string> expected_text;  // syntax error: what a user could write there
  std::vector<std::string> declared;       // unknown property: what the label or type declares

  bool operator==(const Diagnostic&) const = default;
};

// A diagnostic whose place is still a byte range of the query text.
struct Finding {
  Diagnostic diagnostic;
  SourceRange range;
};

// The positions of byte offsets into `text` (each at most its length), in the order given. One
// pass over the text, however many offsets.
std::vector<SourcePosition> locate(std::string_view text, std::span<const std::size_t> offsets);

// The findings' diagnostics with their positions filled in.
std::vector<Diagnostic> locate_findings(std::string_view text, std::vector<Finding> findings);

// The diagnostic of a text that does not parse, with `message` (the error as reported). A
// syntax error stands at its failure position (start = end) with the expected rules and texts;
// a text over one of our limits is a query-too-large over the whole text.
Diagnostic parse_diagnostic(std::string_view text, const ParseFailure& failure,
                            std::string message);

}  // namespace tessark
