// Name collectors over a syntax tree: the node labels, relationship types and property keys a
// query mentions, for extraction without a schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/diagnostic.hpp"

namespace tessark {

// Each list is sorted in ascending byte order, without duplicates; a name written in backticks
// is listed by its value (the text between the backticks).
struct QueryNames {
  std::vector<std::string> labels;
  std::vector<std::string> rel_types;
  std::vector<std::string> properties;

  bool operator==(const QueryNames&) const = default;
};

// Every clause of every single query and UNION part is walked, WITH and RETURN with their
// ORDER BY, SKIP, LIMIT and WHERE, SET, REMOVE and MERGE actions, CALL arguments and EXISTS
// bodies included. Labels come from node patterns and SET/REMOVE label items, relationship
// types from relationship patterns, property keys from property accesses, SET/REMOVE property
// items and the inline maps of node and relationship patterns (not from map literals in
// expressions). A standalone CALL gives nothing.
QueryNames collect_query_names(const CypherQuery& query);

// What extraction reports for one query text: the names on success; on a parse or build
// failure no names and one error, the error's text form ("Parse error: " and the message), with
// its diagnostic (whose message is that same text).
struct QueryInfo {
  bool is_valid = false;
  QueryNames names;
  std::vector<std::string> errors;
  std::vector<Diagnostic> diagnostics;  // one per error

  bool operator==(const QueryInfo&) const = default;
};
QueryInfo extract_query_info(std::string_view text);

}  // namespace tessark
