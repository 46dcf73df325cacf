// Names and their values; the destruction of expression trees (see the depth note in
// ast.hpp).
#include "parser/ast.hpp"

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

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

// The alternatives without sub-expressions (a subquery body is freed by its own destructors).
template <typename T>
constexpr bool kLeafType =
    std::is_same_v<T, IntegerLiteral> || std::is_same_v<T, FloatLiteral> ||
    std::is_same_v<T, StringLiteral> || std::is_same_v<T, BooleanLiteral> ||
    std::is_same_v<T, NullLiteral> || std::is_same_v<T, Variable> ||
    std::is_same_v<T, Parameter> || std::is_same_v<T, CountStar> || std::is_same_v<T, Exists> ||
    std::is_same_v<T, CountSubquery> || std::is_same_v<T, CollectSubquery>;

// Bit i set when alternative i is a leaf.
template <typename... Ts>
constexpr std::uint64_t leaf_bits(std::variant<Ts...>*) {
  std::uint64_t bits = 0;
  std::size_t index = 0;
  ((bits |= kLeafType<Ts> ? std::uint64_t{1} << index : 0, ++index), ...);
  return bits;
}

constexpr std::uint64_t kLeaves = leaf_bits(static_cast<Expr::Value*>(nullptr));
static_assert(std::variant_size_v<Expr::Value> <= 64);

bool is_leaf(const Expr& expr) {
  const std::size_t index = expr.value.index();
  return index >= 64 || ((kLeaves >> index) & 1) != 0;
}

// Children are moved out onto a work list before their parent dies, so every Expr destroyed
// along the way is already childless and nothing recurses. The moved-from children left in the
// parent are childless too.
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

// Frees what lies below `expr`'s children, then each child's own alternative, so that `expr`
// is left with childless children only. The first `levels` levels are freed by recursion (the
// common shallow tree: no allocation, no moves), the rest by the work list. A subquery body
// starts its own count, so the stack per level of braces stays small.
void free_below(Expr& expr, unsigned levels) {
  for_each_subexpression(expr, [levels](Expr& child) {
    if (is_leaf(child)) return;
    if (levels > 0) {
      free_below(child, levels - 1);
    } else {
      free_iteratively(child);
    }
    child.value.emplace<NullLiteral>();
  });
}

constexpr unsigned kRecursiveFreeLevels = 8;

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
  if (!is_leaf(*this)) free_below(*this, kRecursiveFreeLevels);
}

}  // namespace tessark
