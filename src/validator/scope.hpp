// The variables visible at one point of a query, for the semantic validator (semantic.hpp).
//
// Scopes are values. A query part grows its scope by binding pattern, UNWIND and YIELD
// variables; every other construct that changes what is visible builds a new scope from the
// one it starts in by a named rule: a projection (`project`), the sort keys of a projection
// (`for_order_by`) and a list comprehension or quantifier (`with_local`).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/ast.hpp"
#include "schema.hpp"

namespace tessark {

// What the query says a variable is: the labels of a node variable or the types of a
// relationship variable, in first-seen order and unique by value; empty for every other kind.
// Most variables have at most two labels: those are held in place (no allocation per bound
// variable); more go to the heap, all of them together.
class Binding {
 public:
  const Name* begin() const { return spilled_.empty() ? held_.data() : spilled_.data(); }
  const Name* end() const { return begin() + size(); }
  const Name* data() const { return begin(); }
  std::size_t size() const { return spilled_.empty() ? held_count_ : spilled_.size(); }
  bool empty() const { return size() == 0; }

  void push_back(const Name& name) {
    if (!spilled_.empty()) {
      spilled_.push_back(name);
    } else if (held_count_ < held_.size()) {
      held_[held_count_++] = name;
    } else {
      spilled_.reserve(2 * held_.size());
      spilled_.assign(held_.begin(), held_.end());
      spilled_.push_back(name);
      held_count_ = 0;
    }
  }
  void clear() {
    held_count_ = 0;
    spilled_.clear();
  }

 private:
  std::array<Name, 2> held_{};
  std::size_t held_count_ = 0;   // names in held_ while nothing is spilled
  std::vector<Name> spilled_;    // every name, once there are more than held_ holds
};

class Scope {
 public:
  Scope() = default;
  Scope(const Scope& other);
  Scope(Scope&& other) noexcept = default;
  Scope& operator=(Scope other) noexcept {
    std::swap(entries_, other.entries_);
    std::swap(index_, other.index_);
    return *this;
  }

  // The binding of the variable whose value is `name`, or null when it is not visible.
  const Binding* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Node and relationship variables: adds `variable` if absent, then appends each of `names`
  // that its binding does not hold yet (by value), in order.
  void merge(const Name& variable, std::span<const Name> names);
  // Path, UNWIND, YIELD and comprehension variables: `variable` with an empty binding,
  // whatever it was bound to before.
  void replace(const Name& variable);

  // The names a WITH or RETURN passes on: every name of `parent` when the projection is
  // written with `*` (`keep_all`), then per item its alias, or else the name of the bare
  // variable it is; other items give nothing. A bare variable (aliased or not) keeps its
  // binding, everything else is bound empty; a later item of the same name wins.
  static Scope project(const Scope& parent, std::span<const ReturnItem> items, bool keep_all);
  // What ORDER BY of a projection sees: the projected names, and the names of the scope
  // before the projection that the projection does not redefine.
  static Scope for_order_by(const Scope& projected, const Scope& parent);
  // What the body of a list comprehension or quantifier sees: `parent` with `variable` bound
  // empty, shadowing a variable of the same name.
  static Scope with_local(const Scope& parent, const Name& variable);

 private:
  struct Entry {
    std::string_view name;  // the variable's value, a view of a name in the tree
    Binding binding;
  };
  // Past this many names a scope keeps an index by name; below it a scan is cheaper than
  // hashing, and the common scope of a few names allocates one vector and no nodes.
  static constexpr std::size_t kScanLimit = 16;
  using Index = std::unordered_map<std::string_view, std::size_t, SeededHash, StringEqual>;

  Binding* find_mutable(std::string_view name);
  // The binding of `name`, added empty when absent.
  Binding& slot(std::string_view name);

  std::vector<Entry> entries_;   // the visible names, each once; the tree outlives its scopes
  // Positions in entries_, once there are more than kScanLimit; behind a pointer, so that the
  // scopes the validator's frames hold stay small.
  std::unique_ptr<Index> index_;
};

}  // namespace tessark
