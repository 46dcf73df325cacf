// Names and their values; the subquery body of an expression.
#include "parser/ast.hpp"

#include <string>
#include <string_view>

namespace tessark {

namespace {

bool is_quoted(std::string_view text) { return !text.empty() && text.front() == '`'; }

// The value of a name written in backticks: the text between them, each doubled backtick read
// as one; a view of the text when it has none. The grammar delivers the closing backtick; a text
// without one (never built by the parser) keeps everything after the opening backtick.
std::string_view unquoted(std::string_view text, Arena& arena) {
  std::string_view inner = text.substr(1);
  if (inner.ends_with('`')) inner.remove_suffix(1);
  if (inner.find("``") == std::string_view::npos) return inner;
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value += inner[i];
    if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`') ++i;
  }
  return arena.keep(value);
}

}  // namespace

Name Name::in_text(std::string_view written, SourceRange range, Arena& arena) {
  Name name = plain_in_text(written, range);
  if (is_quoted(written)) name.value_ = unquoted(written, arena);
  return name;
}

Name::Name(Arena& arena, std::string_view written, SourceRange range)
    : Name(in_text(arena.keep(written), range, arena)) {}

const ExistsSubquery* subquery_body(const Expr& expr) {
  const Box<ExistsSubquery>* body = std::visit(
      [](const auto& node) -> const Box<ExistsSubquery>* {
        if constexpr (requires { node.subquery; }) return &node.subquery;
        return nullptr;
      },
      expr.value);
  return body != nullptr ? body->get() : nullptr;
}

}  // namespace tessark
