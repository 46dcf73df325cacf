// Scopes and the rules that derive one from another; see scope.hpp.
#include "validator/scope.hpp"

#include <algorithm>
#include <utility>

namespace tessark {

// The index is copied deeply; it holds positions rather than pointers, so it stays valid for the
// copied entries.
Scope::Scope(const Scope& other)
    : entries_(other.entries_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

// Uses the index once one exists; otherwise scans linearly.
const Binding* Scope::find(std::string_view name) const {
  if (index_) {
    auto found = index_->find(name);
    return found == index_->end() ? nullptr : &entries_[found->second].binding;
  }
  for (const Entry& entry : entries_) {
    if (entry.name == name) return &entry.binding;
  }
  return nullptr;
}

Binding* Scope::find_mutable(std::string_view name) {
  return const_cast<Binding*>(std::as_const(*this).find(name));
}

Binding& Scope::slot(std::string_view name) {
  if (Binding* held = find_mutable(name)) return *held;
  if (entries_.empty()) entries_.reserve(8);  // room for a common query's names at once
  // Only a view of the name is stored; the tree that owns the name must outlive the scope.
  entries_.push_back(Entry{name, {}});
  if (index_) {
    index_->emplace(name, entries_.size() - 1);
  } else if (entries_.size() > kScanLimit) {
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].name, i);
  }
  // The returned reference is invalidated by a later slot call if entries_ reallocates.
  return entries_.back().binding;
}

void Scope::merge(const Name& variable, std::span<const Name> names) {
  Binding& binding = slot(variable.value());
  for (const Name& name : names) {
    // Duplicates are detected by value with a linear scan, and first-seen order is kept.
    bool held = std::any_of(binding.begin(), binding.end(),
                            [&](const Name& entry) { return entry.value() == name.value(); });
    if (!held) binding.push_back(name);
  }
}

void Scope::replace(const Name& variable) { slot(variable.value()).clear(); }

Scope Scope::project(const Scope& parent, std::span<const ReturnItem> items, bool keep_all) {
  Scope projected = keep_all ? parent : Scope();
  for (const ReturnItem& item : items) {
    const Variable* variable = item.expression.as<Variable>();
    const Name* name = item.alias ? &*item.alias : variable ? &variable->name : nullptr;
    if (name == nullptr) continue;
    // The binding is read from the parent, not from the scope being built. So in "WITH a AS b, b
    // AS c", c carries the parent's b.
    const Binding* carried = variable ? parent.find(variable->name.value()) : nullptr;
    Binding binding = carried ? *carried : Binding{};
    // A later item with the same name overwrites an earlier one.
    projected.slot(name->value()) = std::move(binding);
  }
  return projected;
}

Scope Scope::for_order_by(const Scope& projected, const Scope& parent) {
  Scope visible = projected;
  // Names from before the projection are added with their old bindings, unless the projection
  // already defines them.
  for (const Entry& entry : parent.entries_) {
    if (visible.find(entry.name) == nullptr) visible.slot(entry.name) = entry.binding;
  }
  return visible;
}

Scope Scope::with_local(const Scope& parent, const Name& variable) {
  Scope inner = parent;
  // replace clears any existing binding, so the local variable shadows an outer one of the same
  // name.
  inner.replace(variable);
  return inner;
}

}  // namespace tessark
