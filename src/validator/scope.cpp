// Scopes and the rules that derive one from another; see scope.hpp.
#include "validator/scope.hpp"

#include <algorithm>
#include <utility>

namespace tessark {

const Binding* Scope::find(std::string_view name) const {
  auto found = names_.find(name);
  return found == names_.end() ? nullptr : &found->second;
}

void Scope::merge(const Name& variable, std::span<const Name> names) {
  Binding& binding = names_[variable.value()];
  for (const Name& name : names) {
    bool held = std::any_of(binding.begin(), binding.end(),
                            [&](const Name& entry) { return entry.value() == name.value(); });
    if (!held) binding.push_back(name);
  }
}

void Scope::replace(const Name& variable) { names_.insert_or_assign(variable.value(), Binding{}); }

Scope Scope::project(const Scope& parent, std::span<const ReturnItem> items, bool keep_all) {
  // An empty map built with the parent's hash function, so that no new seed is drawn.
  Scope projected(keep_all ? parent.names_ : Names(0, parent.names_.hash_function()));
  for (const ReturnItem& item : items) {
    const Variable* variable = item.expression.as<Variable>();
    const Name* name = item.alias ? &*item.alias : variable ? &variable->name : nullptr;
    if (name == nullptr) continue;
    const Binding* carried = variable ? parent.find(variable->name.value()) : nullptr;
    projected.names_.insert_or_assign(name->value(), carried ? *carried : Binding{});
  }
  return projected;
}

Scope Scope::for_order_by(const Scope& projected, const Scope& parent) {
  Scope visible = projected;
  for (const auto& [name, binding] : parent.names_) visible.names_.try_emplace(name, binding);
  return visible;
}

Scope Scope::with_local(const Scope& parent, const Name& variable) {
  Scope inner = parent;
  inner.replace(variable);
  return inner;
}

}  // namespace tessark
