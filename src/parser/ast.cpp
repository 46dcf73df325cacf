// Names and their values; the subquery body of an expression.
#include "parser/ast.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace tessark {

namespace {

bool is_quoted(std::string_view text) { return !text.empty() && text.front() == '`'; }

// The value of a name written in backticks. The grammar delivers the closing backtick; a text
// without one (never built by the parser) keeps everything after the opening backtick.
std::string unquoted(std::string_view text) {
  std::string_view inner = text.substr(1);
  if (inner.ends_with('`')) inner.remove_suffix(1);
  std::string value;
  value.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    value += inner[i];
    if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`') ++i;
  }
  return value;
}

// `view` moved from `from`'s bytes to the same place in `to`, when it points into `from`.
std::string_view rebase(std::string_view view, const std::string& from, const std::string& to) {
  std::less_equal<const char*> le;
  if (!le(from.data(), view.data()) || !le(view.data(), from.data() + from.size())) return view;
  return std::string_view(to).substr(static_cast<std::size_t>(view.data() - from.data()),
                                     view.size());
}

}  // namespace

Name::Name(std::string written, SourceRange range) : range_(range) {
  const std::size_t size = written.size();
  const bool quoted = is_quoted(written);
  if (quoted) written += unquoted(written);
  owned_ = std::make_unique<std::string>(std::move(written));
  const std::string_view held(*owned_);
  text_ = held.substr(0, size);
  value_ = quoted ? held.substr(size) : text_;
}

Name Name::in_text(std::string_view written, SourceRange range) {
  Name name;
  name.text_ = name.value_ = written;
  name.range_ = range;
  if (is_quoted(written)) {
    name.owned_ = std::make_unique<std::string>(unquoted(written));
    name.value_ = *name.owned_;
  }
  return name;
}

Name::Name(const Name& other)
    : text_(other.text_),
      value_(other.value_),
      owned_(other.owned_ ? std::make_unique<std::string>(*other.owned_) : nullptr),
      range_(other.range_) {
  if (!owned_) return;
  text_ = rebase(text_, *other.owned_, *owned_);
  value_ = rebase(value_, *other.owned_, *owned_);
}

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
