// Names and their values; the destruction of expression trees (see the depth note in
// ast.hpp).
#include "parser/ast.hpp"

#include <functional>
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
  owned_ = Box<std::string>(std::move(written));
  const std::string_view held(*owned_);
  text_ = held.substr(0, size);
  value_ = quoted ? held.substr(size) : text_;
}

Name Name::in_text(std::string_view written, SourceRange range) {
  Name name;
  name.text_ = name.value_ = written;
  name.range_ = range;
  if (is_quoted(written)) {
    name.owned_ = Box<std::string>(unquoted(written));
    name.value_ = *name.owned_;
  }
  return name;
}

Name::Name(const Name& other)
    : text_(other.text_), value_(other.value_), owned_(other.owned_), range_(other.range_) {
  if (!owned_) return;
  text_ = rebase(text_, *other.owned_, *owned_);
  value_ = rebase(value_, *other.owned_, *owned_);
}

namespace {

bool is_leaf(const Expr& expr) {
  return expr.is<IntegerLiteral>() || expr.is<FloatLiteral>() || expr.is<StringLiteral>() ||
         expr.is<BooleanLiteral>() || expr.is<NullLiteral>() || expr.is<Variable>() ||
         expr.is<Parameter>() || expr.is<CountStar>() || expr.is<Exists>() ||
         expr.is<CountSubquery>() || expr.is<CollectSubquery>();
}

// Children are moved out onto a work list before their parent dies, so every Expr destroyed
// along the way is already childless and nothing recurses. The moved-from children left in the
// parent are childless too. A subquery body is freed by its own destructors (its depth is that
// of the braces written, which the grammar bounds).
void free_iteratively(Expr& expr) {
  std::vector<Expr> pending;
  auto take = [&pending](Expr& child) { pending.push_back(std::move(child)); };
  for_each_subexpression(expr, take);
  while (!pending.empty()) {
    Expr next = std::move(pending.back());
    pending.pop_back();
    if (!is_leaf(next)) for_each_subexpression(next, take);
  }
}

// Levels of expressions being freed by plain recursion on this thread: up to this many the
// common shallow tree is freed without a work list (no allocation, no moves), and the stack the
// recursion takes stays small wherever it starts (subquery bodies included).
constexpr unsigned kRecursiveFreeDepth = 32;
thread_local unsigned recursive_free_depth = 0;

}  // namespace

const ExistsSubquery* subquery_body(const Expr& expr) {
  const Box<ExistsSubquery>* body = std::visit(
      [](const auto& node) -> const Box<ExistsSubquery>* {
        if constexpr (requires { node.subquery; }) return &node.subquery;
        return nullptr;
      },
      expr.value);
  return body != nullptr ? body->get() : nullptr;
}

Expr::~Expr() {
  if (is_leaf(*this)) return;
  if (recursive_free_depth >= kRecursiveFreeDepth) {
    free_iteratively(*this);
    return;
  }
  ++recursive_free_depth;
  value.emplace<NullLiteral>();  // frees the children, each one level deeper
  --recursive_free_depth;
}

}  // namespace tessark
