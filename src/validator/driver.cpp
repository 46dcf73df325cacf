// Tessark::validate: the parse entry, then a fresh semantic validator over the tree.
#include "validator/driver.hpp"

#include "parser/builder.hpp"
#include "validator/semantic.hpp"

namespace tessark {

ValidationResult Tessark::validate(std::string_view query) const {
  ValidationResult result;
  ParseFailure failure;
  // `failure` records where the parse stopped, and parse_diagnostic uses it to place the
  // diagnostic.
  Result<CypherQuery> tree = parse_in_place(query, &failure);
  if (!tree) {
    const CypherError& error = tree.error();
    // A Parse error contributes only its message; any other kind contributes its full text().
    std::string message = error.kind == CypherError::Kind::Parse ? error.message : error.text();
    result.is_valid = false;
    // Exactly one diagnostic, one error and one syntax error are produced, which keeps diagnostics
    // parallel to errors.
    result.diagnostics.push_back(parse_diagnostic(query, failure, message));
    result.errors.push_back(message);
    result.syntax_errors.push_back(std::move(message));
    return result;
  }
  // A new validator is built for each call, so concurrent validate calls share only the immutable
  // schema.
  SemanticValidator validator(schema_);
  validator.validate_query(*tree);
  result.semantic_errors = validator.take_errors();
  result.errors = result.semantic_errors;
  result.is_valid = result.errors.empty();
  // Findings are located in the text only when there is something to report.
  if (!result.is_valid) result.diagnostics = locate_findings(query, validator.take_findings());
  return result;
}

MapResult<ValidationResult> Tessark::validate_batch(std::span<const std::string> queries,
                                                    StopCheck stop) const {
  return parallel_map<ValidationResult>(
      queries.size(), [&](std::size_t i) { return validate(queries[i]); }, stop);
}

MapResult<ValidationResult> Tessark::validate_batch(std::span<const std::string_view> queries,
                                                    StopCheck stop) const {
  return parallel_map<ValidationResult>(
      queries.size(), [&](std::size_t i) { return validate(queries[i]); }, stop);
}

}  // namespace tessark
