// The typed syntax tree of one query: plain value types built by the tree builder (builder.hpp)
// and only read by its consumers (the validator, the name collectors of collect.hpp).
//
// Ownership. A tree lives in one arena (arena.hpp) with the query text: sub-expressions and
// subquery bodies sit behind a `Box`, lists are `List`s, both pointing into the arena, and
// every string views the text or the arena. Every node is trivially destructible: freeing
// the arena frees the tree. Nodes are not changed once built, so a copy of a node shares what
// it points to: it must not outlive the arena nor the text. `CypherQuery` keeps its arena
// (`arena`) and, when built by `parse`, a copy of the text (`text`); copies of the query
// share both. `parse_in_place` and the build functions view the text they are given.
//
// Tagged unions. Each type with alternatives wraps a `std::variant` named `value`, whose
// alternatives are nested types named after them (`ReadingClause::Match`), or, where the payload
// is itself a tree type, an alias of it (`CypherQuery::Regular` is `RegularQuery`). Read with
// `node.as<T>()` (null when another alternative is held) or `std::visit` on `value`.
// `Expr`'s 53 alternatives are namespace-level types (`Or`, `Variable`, ...) in declared order.
//
// Depth. A chain of operators folds into a left-deep tree without any brackets, so an
// expression can be as deep as the query is long. Nothing is destroyed node by node, so no
// destructor recurses along it; `parse` (builder.hpp) rejects a query whose expressions nest
// deeper than `kMaxExpressionDepth` with a Parse error. The consumers' walks recurse once per
// level, and within that bound they are safe on a 512 KiB thread stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "parser/arena.hpp"

namespace tessark {

// A sub-node placed in the tree's arena (arena.hpp): a plain pointer, so copying a node shares
// its boxed children, and destroying one frees nothing (the arena does). Empty where a field
// documents that empty means "absent".
template <typename T>
class Box {
 public:
  Box() = default;
  Box(Arena& arena, T value) : ptr_(arena.make<T>(std::move(value))) {}

  explicit operator bool() const { return ptr_ != nullptr; }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_; }
  const T* operator->() const { return ptr_; }
  T* get() { return ptr_; }
  const T* get() const { return ptr_; }

 private:
  T* ptr_ = nullptr;
};

// A list of nodes in the tree's arena, read like a vector. `emplace_back`/`push_back` grow it
// into the current arena (Arena::Scope): only the builder appends. A list is a plain view
// (copies share their elements); its storage records how many of its slots are in use, and a
// list appends in place only when it ends exactly there, so appending to a copy, or to a list
// cleared or moved from, takes new storage and never changes what another list holds.
template <typename T>
class List {
 public:
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (data_ == nullptr || header()->used != size_ || size_ == header()->capacity) grow();
    T* at = ::new (data_ + size_) T(std::forward<Args>(args)...);
    header()->used = ++size_;
    return *at;
  }
  void push_back(T value) { emplace_back(std::move(value)); }
  void clear() { size_ = 0; }
  void truncate(std::size_t size) {
    if (size < size_) size_ = size;
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("List::at");
    return data_[i];
  }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  // In front of the elements, padded so that they stay aligned.
  struct Header {
    std::size_t used;
    std::size_t capacity;
  };
  static constexpr std::size_t kHeaderRoom = alignof(std::max_align_t);
  static_assert(sizeof(Header) <= kHeaderRoom);

  Header* header() const { return reinterpret_cast<Header*>(reinterpret_cast<char*>(data_) - kHeaderRoom); }

  void grow() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= kHeaderRoom);
    const std::size_t capacity = size_ < 2 ? 2 : size_ * 2;
    char* block = static_cast<char*>(
        Arena::current()->allocate(kHeaderRoom + sizeof(T) * capacity, kHeaderRoom));
    T* data = reinterpret_cast<T*>(block + kHeaderRoom);
    if (size_ > 0) std::memcpy(static_cast<void*>(data), data_, sizeof(T) * size_);
    data_ = data;
    *header() = Header{size_, capacity};
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// Shared accessors of the tagged unions below.
template <typename Derived>
struct TaggedUnion {
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&static_cast<const Derived&>(*this).value);
  }
  template <typename T>
  bool is() const {
    return as<T>() != nullptr;
  }
};

struct Expr;
struct ExistsSubquery;
struct RegularQuery;
struct CaseAlternative;

// Where a construct stands in the query text: byte offsets, `begin` inclusive, `end` exclusive.
// Line and column are worked out only when a diagnostic is made (diagnostic.hpp).
struct SourceRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  bool operator==(const SourceRange&) const = default;
};

// A name (variable, label, relationship type, property key, alias) as the query wrote it and
// the name it denotes. Written in backticks, its value is the text between them with each
// doubled backtick read as one (`My Label` denotes My Label, `a``b` denotes a`b); otherwise the
// value is the text itself. Scopes and schema lookups use the value, messages the text, and
// diagnostics the range where it is written.
//
// A name views its text in the query text (see the ownership note above), or in the arena of
// the tree; so does its value, which only for a name in backticks with a doubled backtick
// differs from a part of the text. Copies view the same bytes.
class Name {
 public:
  Name() = default;
  // The name written as `written`, a view into a text that outlives the name and its copies;
  // a value that must be spelled out is placed in `arena`.
  static Name in_text(std::string_view written, SourceRange range, Arena& arena);
  // The same for a name written without backticks: its value is its text.
  static Name plain_in_text(std::string_view written, SourceRange range) {
    Name name;
    name.text_ = name.value_ = written;
    name.range_ = range;
    return name;
  }
  // The name written as `written`, copied into `arena` (names of trees made by hand).
  Name(Arena& arena, std::string_view written, SourceRange range = {});

  std::string_view text() const { return text_; }
  std::string_view value() const { return value_; }
  SourceRange range() const { return range_; }

 private:
  std::string_view text_;
  std::string_view value_;
  SourceRange range_;
};

// Property key to value. Keys are unique by value (a key written twice, with or without
// backticks, keeps the value written last); the entries are in the keys' byte order (callers
// must not rely on any order: the written order of the entries is not kept).
struct PropertyEntry;
using PropertyMap = List<PropertyEntry>;

// A label expression written with |, &, !, % or brackets: (n:A|B), (n:!A), n:(A&B)|C, (n:%).
// `&` binds tighter than `|`, `!` tighter than both; `:A:B` and `:A&B` are one And. Only the
// forms that are not a plain list of labels are kept as an expression (see NodePattern).
struct LabelExpression : TaggedUnion<LabelExpression> {
  struct Label { Name name; };
  struct Wildcard {};  // %: any label
  struct Not { Box<LabelExpression> operand; };
  struct And { List<LabelExpression> operands; };
  struct Or { List<LabelExpression> operands; };
  std::variant<Label, Wildcard, Not, And, Or> value;
};

// ---- Expr alternatives, in declared order. An optional sub-expression is an empty Box. ----

struct IntegerLiteral { std::int64_t value = 0; };
struct FloatLiteral { double value = 0.0; };
struct StringLiteral { std::string_view value; };  // between the quotes, escapes resolved
struct BooleanLiteral { bool value = false; };
struct NullLiteral {};
struct ListLiteral { List<Expr> elements; };
struct MapLiteral { PropertyMap entries; };
struct Variable { Name name; };
struct PropertyAccess { Box<Expr> expression; Name key; };
struct Subscript { Box<Expr> expression; Box<Expr> index; };
struct Slice { Box<Expr> expression; Box<Expr> from; Box<Expr> to; };  // from, to optional
struct Parameter { std::string_view name; };  // without its leading '$'
struct Or { Box<Expr> left; Box<Expr> right; };
struct Xor { Box<Expr> left; Box<Expr> right; };
struct And { Box<Expr> left; Box<Expr> right; };
struct Not { Box<Expr> operand; };
struct Equal { Box<Expr> left; Box<Expr> right; };
struct NotEqual { Box<Expr> left; Box<Expr> right; };
struct LessThan { Box<Expr> left; Box<Expr> right; };
struct LessThanOrEqual { Box<Expr> left; Box<Expr> right; };
struct GreaterThan { Box<Expr> left; Box<Expr> right; };
struct GreaterThanOrEqual { Box<Expr> left; Box<Expr> right; };
struct RegexMatch { Box<Expr> left; Box<Expr> right; };
struct IsNull { Box<Expr> operand; };
struct IsNotNull { Box<Expr> operand; };
struct In { Box<Expr> left; Box<Expr> right; };
struct StartsWith { Box<Expr> left; Box<Expr> right; };
struct EndsWith { Box<Expr> left; Box<Expr> right; };
struct Contains { Box<Expr> left; Box<Expr> right; };
struct Add { Box<Expr> left; Box<Expr> right; };
struct Subtract { Box<Expr> left; Box<Expr> right; };
struct Multiply { Box<Expr> left; Box<Expr> right; };
struct Divide { Box<Expr> left; Box<Expr> right; };
struct Modulo { Box<Expr> left; Box<Expr> right; };
struct Power { Box<Expr> left; Box<Expr> right; };
struct Negate { Box<Expr> operand; };
struct FunctionCall {
  std::string_view name;  // as written, namespace included
  List<Expr> arguments;
  bool distinct = false;
};
struct CountStar {};
struct Case {
  Box<Expr> subject;  // optional
  List<CaseAlternative> alternatives;
  Box<Expr> else_expression;  // optional
};
// `list` is always present (NullLiteral, with an empty variable, when the source gives none).
struct ListComprehension {
  Name variable;
  Box<Expr> list;
  Box<Expr> predicate;   // optional
  Box<Expr> projection;  // optional
};
struct QuantifierAll { Name variable; Box<Expr> list; Box<Expr> predicate; };
struct QuantifierAny { Name variable; Box<Expr> list; Box<Expr> predicate; };
struct QuantifierNone { Name variable; Box<Expr> list; Box<Expr> predicate; };
struct QuantifierSingle { Name variable; Box<Expr> list; Box<Expr> predicate; };
// EXISTS { ... }; also a pattern predicate, (a)-->(b) used as an expression, which holds
// exactly when EXISTS { (a)-->(b) } does. Cypher allows a pattern predicate only where a
// truth value is wanted (not as the argument of size()), so the tree keeps which was written.
struct Exists {
  Box<ExistsSubquery> subquery;
  bool pattern_predicate = false;  // written as a bare pattern, not EXISTS { }
};
// `n:Person:Admin`: true when the node has every label. Written with |, !, % or brackets
// (`n:A|B`), `expression` holds the label expression and `labels` every label it names.
struct HasLabels {
  Box<Expr> operand;
  List<Name> labels;
  std::optional<LabelExpression> expression;
};
// reduce(accumulator = initial, variable IN list | expression)
struct Reduce {
  Name accumulator;
  Box<Expr> initial;
  Name variable;
  Box<Expr> list;
  Box<Expr> expression;
};
struct CountSubquery { Box<ExistsSubquery> subquery; };    // COUNT { ... }
struct CollectSubquery { Box<ExistsSubquery> subquery; };  // COLLECT { ... }, always a query
// [p = (a)-->(b) WHERE predicate | projection]: the pattern (one path, holding the path name)
// and its WHERE in `subquery`; the projection sees the pattern's variables.
struct PatternComprehension { Box<ExistsSubquery> subquery; Box<Expr> projection; };

// p {.name, .*, key: value, other}: a map of the variable's properties and further entries.
struct MapProjectionItem {
  enum class Kind { Property, AllProperties, Entry, Variable };
  Kind kind = Kind::AllProperties;
  Name name;        // the key of .key and key: value, the variable of a variable item
  Box<Expr> value;  // the value of key: value, else empty
};
struct MapProjection { Name variable; List<MapProjectionItem> items; };
struct Concatenate { Box<Expr> left; Box<Expr> right; };  // a || b
// x IS :: INTEGER, x :: LIST<STRING> NOT NULL, x IS NOT TYPED INTEGER | FLOAT: `type` in
// upper case, one blank between words, none inside <>, " | " between alternatives.
struct IsType {
  Box<Expr> operand;
  std::string_view type;
  bool negated = false;  // IS NOT :: / IS NOT TYPED
};

struct Expr : TaggedUnion<Expr> {
  using Value = std::variant<
      IntegerLiteral, FloatLiteral, StringLiteral, BooleanLiteral, NullLiteral, ListLiteral,
      MapLiteral, Variable, PropertyAccess, Subscript, Slice, Parameter, Or, Xor, And, Not, Equal,
      NotEqual, LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual, RegexMatch, IsNull,
      IsNotNull, In, StartsWith, EndsWith, Contains, Add, Subtract, Multiply, Divide, Modulo,
      Power, Negate, FunctionCall, CountStar, Case, ListComprehension, QuantifierAll,
      QuantifierAny, QuantifierNone, QuantifierSingle, Exists, HasLabels, Reduce, CountSubquery,
      CollectSubquery, PatternComprehension, MapProjection, Concatenate, IsType>;
  Value value;

  template <typename T>
  static constexpr bool kIsAlternative = []<typename... Ts>(std::variant<Ts...>*) {
    return (std::is_same_v<T, Ts> || ...);
  }(static_cast<Value*>(nullptr));

  Expr() = default;  // holds IntegerLiteral 0 until assigned
  template <typename T>
    requires kIsAlternative<std::decay_t<T>>
  Expr(T&& alternative) : value(std::forward<T>(alternative)) {}
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
};

static_assert(std::variant_size_v<Expr::Value> == 53);

struct CaseAlternative {
  Expr condition;
  Expr result;
};

struct PropertyEntry {
  Name key;
  Expr value;
};

// ---- Queries, clauses and patterns ----

// The target of SET and REMOVE items: `n.a.b` is variable n, keys [a, b].
struct PropertyExpr {
  Name variable;  // empty when the written target has no variable
  List<Name> keys;
};

struct MapOrParam : TaggedUnion<MapOrParam> {
  using Map = PropertyMap;
  struct Param { std::string_view name; };  // without its leading '$'
  std::variant<Map, Param> value;
};

// `labels` holds every label the pattern names, in written order; written as `:A:B` or
// `:A&B` the node has all of them. Written with |, !, % or brackets, `label_expression` holds
// the expression (then `labels` are only the names in it).
struct NodePattern {
  SourceRange range;  // from "(" to ")"
  std::optional<Name> variable;
  List<Name> labels;
  std::optional<LabelExpression> label_expression;
  std::optional<MapOrParam> properties;
};

// Outgoing: (a)-->(b), from the left node to the right one; Incoming: (a)<--(b), and also
// (a)<-->(b); Undirected: (a)--(b).
enum class Direction { Outgoing, Incoming, Undirected };

// `*` gives both bounds absent, `*3` both 3, `*1..3` 1 and 3, `*2..` 2 and absent. A bound that
// is not a valid decimal 64-bit integer is absent as well.
struct LengthRange {
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
};

struct RelationshipPattern {
  std::optional<Name> variable;
  List<Name> rel_types;  // the alternatives of :A|B, written order
  std::optional<LengthRange> length;   // present exactly when a `*` range is written
  std::optional<MapOrParam> properties;
  Direction direction = Direction::Undirected;
};

// One relationship of a path and the node it leads to (the "right" node).
struct PatternStep {
  RelationshipPattern relationship;
  NodePattern node;
};

// shortestPath(...) finds one shortest path, allShortestPaths(...) all of them.
enum class PathSearch { Every, Shortest, AllShortest };

struct PatternPart {
  std::optional<Name> variable;  // the path name of `p = (...)`
  PathSearch search = PathSearch::Every;
  NodePattern start;
  List<PatternStep> chain;  // empty for a path of one node
};

struct Pattern {
  List<PatternPart> parts;  // the comma-separated paths, source order
};

struct SetItem : TaggedUnion<SetItem> {
  struct Property { PropertyExpr target; Expr value; };        // SET n.key = value
  struct Replace { Name variable; Expr value; };        // SET n = value
  struct Append { Name variable; Expr value; };         // SET n += value
  struct Labels { Name variable; List<Name> labels; };  // SET n:A:B
  std::variant<Property, Replace, Append, Labels> value;
};

struct RemoveItem : TaggedUnion<RemoveItem> {
  struct Labels { Name variable; List<Name> labels; };  // REMOVE n:A
  using Property = PropertyExpr;                                            // REMOVE n.key
  std::variant<Labels, Property> value;
};

// `YIELD a` is field absent, variable a; `YIELD a AS b` is field a, variable b.
struct YieldItem {
  std::optional<std::string_view> field;
  Name variable;  // empty if the item has no variable
};

struct CallClause {
  std::string_view procedure;  // as written, dotted namespace included
  List<Expr> arguments;
  List<YieldItem> yield_items;
};

struct ReturnItem {
  Expr expression;
  std::optional<Name> alias;
};

struct SortItem {
  Expr expression;
  bool descending = false;
};

// `RETURN *` is `Items` with an empty list (the clause's `star` tells it from no items);
// consumers treat `All` and empty `Items` alike.
struct ReturnItems : TaggedUnion<ReturnItems> {
  struct All {};
  struct Items { List<ReturnItem> items; };
  std::variant<All, Items> value;
};

struct ReturnClause {
  bool distinct = false;
  bool star = false;  // RETURN *, alone or before items (RETURN *, x): every name in scope
  ReturnItems items;  // the items written after RETURN (after the * if there is one)
  std::optional<List<SortItem>> order_by;
  std::optional<Expr> skip;
  std::optional<Expr> limit;
};

struct WithClause {
  bool distinct = false;
  bool star = false;              // WITH *, alone or before items: every name stays in scope
  List<ReturnItem> items;  // the items written (after the * if there is one)
  std::optional<List<SortItem>> order_by;
  std::optional<Expr> skip;
  std::optional<Expr> limit;
  std::optional<Expr> where_clause;
};

// A planner hint after MATCH's pattern: USING [TEXT | RANGE | POINT] INDEX [SEEK] n:L(a, b),
// USING JOIN ON a, b, USING SCAN n:L.
struct Hint {
  enum class Kind { Index, TextIndex, RangeIndex, PointIndex, Join, Scan };
  Kind kind = Kind::Index;
  bool seek = false;             // INDEX SEEK
  List<Name> variables;   // the one of INDEX and SCAN, the list of JOIN ON
  std::optional<Name> label;     // INDEX and SCAN
  List<Name> properties;  // INDEX
};

// CALL { ... } IN TRANSACTIONS [OF rows ROWS] [ON ERROR CONTINUE | BREAK | FAIL]
struct InTransactions {
  std::optional<Expr> rows;
  std::string_view on_error;  // "CONTINUE", "BREAK", "FAIL" or empty
};

struct ReadingClause : TaggedUnion<ReadingClause> {
  struct Match {
    Pattern pattern;
    std::optional<Expr> where_clause;
    bool optional;  // no initializer: it would make the enclosing variant non-default-constructible
    List<Hint> hints;
  };
  struct Unwind {
    Expr expression;
    Name variable;
  };
  using Call = CallClause;
  // CALL { ... }, CALL (a, b) { ... }, CALL (*) { ... }: a query run for each row. Without a
  // list, the outer names reach the body through its leading WITH.
  struct Subquery {
    std::optional<List<Name>> imports;  // the written list; absent without one
    bool import_all = false;                   // CALL (*)
    Box<RegularQuery> query;
    std::optional<InTransactions> in_transactions;
  };
  // LOAD CSV [WITH HEADERS] FROM source AS variable [FIELDTERMINATOR 'x']
  struct LoadCsv {
    Expr source;
    Name variable;
    bool with_headers;  // no initializer, as Match::optional
    std::optional<std::string_view> field_terminator;  // escapes resolved
  };
  std::variant<Match, Unwind, Call, Subquery, LoadCsv> value;
};

struct UpdatingClause : TaggedUnion<UpdatingClause> {
  using Create = Pattern;
  struct Merge {
    PatternPart pattern;
    List<List<SetItem>> on_match;   // one inner list per ON MATCH action
    List<List<SetItem>> on_create;  // one inner list per ON CREATE action
  };
  struct Set { List<SetItem> items; };
  struct Remove { List<RemoveItem> items; };
  struct Delete {
    List<Expr> expressions;
    bool detach;  // no initializer, as ReadingClause::Match::optional
  };
  // FOREACH (variable IN list | clauses): the clauses see the variable; what they bind stays
  // inside.
  struct Foreach {
    Name variable;
    Expr list;
    List<UpdatingClause> clauses;
  };
  std::variant<Create, Merge, Set, Remove, Delete, Foreach> value;
};

// The clauses written since the previous WITH (or the start) and the WITH closing them.
struct QueryStage {
  List<ReadingClause> reading_clauses;
  List<UpdatingClause> updating_clauses;
  WithClause with_clause;
};

struct MultiPartQuery {
  List<QueryStage> parts;
  List<ReadingClause> reading_clauses;    // after the last WITH
  List<UpdatingClause> updating_clauses;  // after the last WITH
  std::optional<ReturnClause> return_clause;
};

struct SingleQuery : TaggedUnion<SingleQuery> {
  struct SinglePart {
    List<ReadingClause> reading_clauses;
    List<UpdatingClause> updating_clauses;
    std::optional<ReturnClause> return_clause;
  };
  using MultiPart = MultiPartQuery;
  std::variant<SinglePart, MultiPart> value;
};

struct UnionPart {
  bool all = false;  // UNION ALL
  SingleQuery query;
};

struct RegularQuery {
  SingleQuery first;
  List<UnionPart> unions;  // source order; empty without UNION
};

struct CypherQuery : TaggedUnion<CypherQuery> {
  using Regular = RegularQuery;
  using StandaloneCall = CallClause;  // never produced by parsing (a lone CALL is Regular)
  std::variant<Regular, StandaloneCall> value;
  enum class Prefix { None, Explain, Profile };
  Prefix prefix = Prefix::None;  // EXPLAIN or PROFILE written before the query
  // The query text the names view, when the tree keeps it, and the arena holding the boxed
  // nodes (see the ownership note above). Copies of the query share both.
  std::shared_ptr<const std::string> text;
  std::shared_ptr<Arena> arena;
};

// The body of a subquery expression (EXISTS, COUNT, COLLECT), a pattern predicate or a pattern
// comprehension: a whole query, or a pattern with an optional WHERE. Outer names are visible
// inside; names introduced inside stay there.
struct ExistsSubquery : TaggedUnion<ExistsSubquery> {
  using Query = RegularQuery;
  using Pattern = tessark::Pattern;
  std::variant<Query, Pattern> value;
  Box<Expr> where_clause;  // the Pattern form's WHERE; empty when absent
};

// Nothing in the arena needs destroying: freeing its blocks frees the tree.
static_assert(std::is_trivially_copyable_v<Expr> && std::is_trivially_destructible_v<Expr> &&
              std::is_trivially_destructible_v<ExistsSubquery> &&
              std::is_trivially_destructible_v<RegularQuery> &&
              std::is_trivially_destructible_v<LabelExpression> &&
              std::is_trivially_destructible_v<CallClause>);

// The body an expression holds (see ExistsSubquery), or null for every other expression.
const ExistsSubquery* subquery_body(const Expr& expr);

// Calls `visit(child)` for each direct sub-expression of `expr` (an `Expr` or `const Expr`),
// in the field order of its alternative; absent optional children are skipped. The body of an
// EXISTS is not entered: it is a pattern or a query, walked by whoever needs it.
template <typename E, typename Visit>
  requires std::is_same_v<std::remove_const_t<E>, Expr>
void for_each_subexpression(E& expr, Visit&& visit) {
  auto one = [&visit](auto& child) {
    if (child) visit(*child);
  };
  std::visit(
      [&](auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (requires { node.left; node.right; }) {
          one(node.left);
          one(node.right);
        } else if constexpr (requires { node.operand; }) {
          one(node.operand);
        } else if constexpr (std::is_same_v<T, ListLiteral>) {
          for (auto& element : node.elements) visit(element);
        } else if constexpr (std::is_same_v<T, MapLiteral>) {
          for (auto& entry : node.entries) visit(entry.value);
        } else if constexpr (std::is_same_v<T, PropertyAccess>) {
          one(node.expression);
        } else if constexpr (std::is_same_v<T, Subscript>) {
          one(node.expression);
          one(node.index);
        } else if constexpr (std::is_same_v<T, Slice>) {
          one(node.expression);
          one(node.from);
          one(node.to);
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          for (auto& argument : node.arguments) visit(argument);
        } else if constexpr (std::is_same_v<T, Case>) {
          one(node.subject);
          for (auto& alternative : node.alternatives) {
            visit(alternative.condition);
            visit(alternative.result);
          }
          one(node.else_expression);
        } else if constexpr (std::is_same_v<T, PatternComprehension>) {
          one(node.projection);
        } else if constexpr (std::is_same_v<T, MapProjection>) {
          for (auto& item : node.items) one(item.value);
        } else if constexpr (std::is_same_v<T, ListComprehension>) {
          one(node.list);
          one(node.predicate);
          one(node.projection);
        } else if constexpr (std::is_same_v<T, Reduce>) {
          one(node.initial);
          one(node.list);
          one(node.expression);
        } else if constexpr (requires { node.list; node.predicate; }) {
          one(node.list);
          one(node.predicate);
        }
      },
      expr.value);
}

}  // namespace tessark
