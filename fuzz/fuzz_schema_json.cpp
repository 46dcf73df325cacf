// Fuzz target: arbitrary bytes through the schema JSON reader; whatever loads must round-trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schema_json.hpp"

// Input that fails to load is not a failure; only a schema that does load must survive being
// written to JSON and read back, with the same node labels, the same relationship types and, for
// each type, the same endpoint pairs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = tessark::schema_from_json(text);
  if (!schema) return 0;
  auto again = tessark::schema_from_json(tessark::schema_to_json(*schema));
  if (!again) __builtin_trap();
  if (again->node_labels() != schema->node_labels() || again->rel_types() != schema->rel_types())
    __builtin_trap();
  for (std::string_view type : schema->rel_types()) {
    auto pairs = schema->rel_endpoint_pairs(type), pairs_again = again->rel_endpoint_pairs(type);
    // The four-iterator form of std::equal also compares lengths, so an extra or a missing pair
    // traps as well as a differing or reordered one.
    if (!std::equal(pairs.begin(), pairs.end(), pairs_again.begin(), pairs_again.end())) __builtin_trap();
  }
  return 0;
}
