/*
 * Builds random Cypher query texts from the schema's sorted labels, relationship types and
 * per-label property lists. generate picks a branch by the query-type text, and each branch draws
 * from rng_ in a fixed order through the pick_ and gen_ helpers, so one seed or restored state
 * always gives the same texts. When the schema lacks labels, properties or relationship types, a
 * branch falls back to a simpler shape or to the label "Node" rather than failing; only an unknown
 * type name gives an error.
 */
#include "generator/generator.hpp"

#include <algorithm>
#include <utility>

namespace tessark {
namespace {

// Five quoted literals: gen_scalar_value indexes them with below(5), gen_string_value with the top
// two bits of a draw.
constexpr std::array<std::string_view, 5> kStringLiterals = {"\"Alice\"", "\"Bob\"", "\"Carol\"",
                                                             "\"Neo4j\"", "\"hello\""};
// Parameter names, indexed by draws that never exceed 3.
constexpr std::array<std::string_view, 4> kParameters = {"$name", "$id", "$value", "$limit"};

// Label used when the schema has none; it has no properties.
constexpr std::string_view kFallbackLabel = "Node";

// Owned copies, so the lists do not depend on the storage behind the schema's views.
std::vector<std::string> to_strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// No separator before the first part; an empty list gives "", and {"a", "b"} with ", " gives "a,
// b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

RandomGenerator seeded(std::optional<std::uint64_t> seed) {
  return seed ? RandomGenerator::from_seed(*seed) : RandomGenerator::from_entropy();
}

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

}  // namespace

// labels_ and rel_types_ are declared before schema_, so they are filled from the argument; the
// body runs after schema_ is copied and reads property lists from that copy.
CypherGenerator::CypherGenerator(const Schema& schema, std::optional<std::uint64_t> seed)
    : labels_(to_strings(schema.node_labels())),
      rel_types_(to_strings(schema.rel_types())),
      schema_(schema),
      rng_(seeded(seed)) {
  for (const std::string& label : labels_) {
    label_props_.emplace(label, to_strings(schema_.node_properties(label)));
  }
}

std::string CypherGenerator::pick_label() {
  // With no labels, pick makes no draw and the fallback label is used.
  const auto index = rng_.pick(static_cast<std::uint32_t>(labels_.size()));
  return index ? labels_[*index] : std::string(kFallbackLabel);
}

std::optional<std::string> CypherGenerator::pick_node_prop(const std::string& label) {
  const auto found = label_props_.find(label);
  if (found == label_props_.end()) return std::nullopt;
  // An empty property list gives no index, so the caller falls back without a draw.
  const auto index = rng_.pick(static_cast<std::uint32_t>(found->second.size()));
  if (!index) return std::nullopt;
  return found->second[*index];
}

std::string CypherGenerator::maybe_limit() {
  // A LIMIT appears only when below(3) is 0, one time in three; its value then lies in 1..50, for
  // example " LIMIT 17".
  if (rng_.below(3) != 0) return {};
  return " LIMIT " + std::to_string(rng_.between(1, 50));
}

std::string CypherGenerator::gen_scalar_value() {
  // The top two bits choose one of four cases equally; each case then takes its own further draw.
  switch (rng_.draw32() >> 30) {
    case 0:
      return std::string(kStringLiterals[rng_.below(5)]);
    case 1:
      return std::to_string(rng_.between(1, 100));
    case 2:
      // The top bit of a fresh draw chooses the boolean.
      return (rng_.draw32() >> 31) != 0 ? "false" : "true";
    default:
      return std::string(kParameters[rng_.draw32() >> 30]);
  }
}

std::string CypherGenerator::gen_string_value() {
  // Literal two times in three (below(3) of 1 or 2), parameter otherwise.
  if (rng_.below(3) != 0) return std::string(kStringLiterals[rng_.draw32() >> 30]);
  return std::string(kParameters[rng_.below(3)]);
}

std::string CypherGenerator::gen_property_map(const std::string& label) {
  const auto found = label_props_.find(label);
  // No entry or no properties gives no map at all, so the node is written bare.
  if (found == label_props_.end() || found->second.empty()) return {};
  const std::vector<std::string>& props = found->second;
  const auto count = static_cast<std::uint32_t>(props.size());
  // Between 1 and min(count, 3) entries: with 5 properties below(3) gives 0..2, so 1..3 entries;
  // with one property exactly 1.
  const std::uint32_t amount = 1 + rng_.below(std::min<std::uint32_t>(count, 3));
  std::vector<std::string> entries;
  // distinct returns indices without repeats, so no key appears twice in the map.
  for (std::uint32_t index : rng_.distinct(count, amount)) {
    entries.push_back(props[index] + ": " + gen_scalar_value());
  }
  return " {" + join(entries, ", ") + "}";
}

Result<std::string> CypherGenerator::generate(std::string_view query_type) {
  if (query_type == "match_return") {
    const std::string label = pick_label();
    // The label is drawn before the limit; this order of locals is part of the seeded sequence.
    const std::string limit = maybe_limit();
    return concat({"MATCH (n:", label, ") RETURN n", limit});
  }
  if (query_type == "match_where_return") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    // A label without properties, the fallback label among them, drops the WHERE part.
    if (!prop) return concat({"MATCH (n:", label, ") RETURN n", maybe_limit()});
    const std::string value = gen_string_value();
    const std::string limit = maybe_limit();
    return concat({"MATCH (n:", label, ") WHERE n.", *prop, " = ", value, " RETURN n.", *prop,
                   limit});
  }
  if (query_type == "create" || query_type == "merge") {
    const std::string label = pick_label();
    const std::string map = gen_property_map(label);
    // The keyword comes from the type text and takes no draw.
    return concat({query_type == "create" ? "CREATE" : "MERGE", " (n:", label, map, ") RETURN n"});
  }
  if (query_type == "aggregation") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    if (!prop) return concat({"MATCH (n:", label, ") RETURN count(n) AS result"});
    return concat({"MATCH (n:", label, ") RETURN count(n.", *prop, ") AS result"});
  }
  if (query_type == "match_relationship" || query_type == "create_relationship") {
    const auto type_index = rng_.pick(static_cast<std::uint32_t>(rel_types_.size()));
    const bool create = query_type == "create_relationship";
    // No relationship types: a plain node query, with no endpoint draw.
    if (!type_index) {
      return concat({create ? "CREATE" : "MATCH", " (n:", pick_label(), ") RETURN n"});
    }
    const std::string& type = rel_types_[*type_index];
    // A type with several endpoint pairs draws one; a single pair takes no draw, so schemas
    // with one pair per type keep their sequences.
    const std::span<const EndpointPair> pairs = schema_.rel_endpoint_pairs(type);
    const EndpointPair* pair = nullptr;
    if (pairs.size() == 1) {
      pair = &pairs[0];
    } else if (pairs.size() > 1) {
      pair = &pairs[rng_.below(static_cast<std::uint32_t>(pairs.size()))];
    }
    // A type without endpoint pairs uses the fallback label at both ends.
    const std::string_view source = pair ? std::string_view(pair->source) : kFallbackLabel;
    const std::string_view target = pair ? std::string_view(pair->target) : kFallbackLabel;
    if (create) {
      return concat({"MATCH (a:", source, "),(b:", target, ") CREATE (a)-[r:", type,
                     "]->(b) RETURN r"});
    }
    // Values below 0x40000000 are a quarter of the 32-bit range, so OPTIONAL comes about one time
    // in four.
    const std::string_view optional = rng_.draw32() < 0x40000000U ? "OPTIONAL " : "";
    return concat({optional, "MATCH (a:", source, ")-[r:", type, "]->(b:", target,
                   ") RETURN a, r, b"});
  }
  if (query_type == "match_set") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    if (!prop) return concat({"MATCH (n:", label, ") RETURN n"});
    const std::string value = gen_string_value();
    return concat({"MATCH (n:", label, ") SET n.", *prop, " = ", value, " RETURN n"});
  }
  if (query_type == "match_delete") {
    return concat({"MATCH (n:", pick_label(), ") DETACH DELETE n"});
  }
  if (query_type == "with_chain") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    if (!prop) return concat({"MATCH (n:", label, ") WITH n AS val RETURN count(*)"});
    return concat({"MATCH (n:", label, ") WITH n.", *prop, " AS val RETURN count(*)"});
  }
  if (query_type == "distinct_return") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    // The limit is drawn after the property, whether or not one was found.
    const std::string limit = maybe_limit();
    return concat({"MATCH (n:", label, ") RETURN DISTINCT n", prop ? "." : "", prop.value_or(""),
                   limit});
  }
  if (query_type == "order_by") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    // The direction is drawn before the branch, so the draw happens even when no property is
    // found.
    const std::string_view descending = (rng_.draw32() >> 31) != 0 ? " DESC" : "";
    const std::string limit = maybe_limit();
    if (!prop) return concat({"MATCH (n:", label, ") RETURN n ORDER BY n", limit});
    return concat({"MATCH (n:", label, ") RETURN n ORDER BY n.", *prop, descending, limit});
  }
  if (query_type == "unwind") {
    const std::string label = pick_label();
    const auto prop = pick_node_prop(label);
    // Between 2 and 4 values, each drawn in turn.
    const std::uint32_t count = 2 + rng_.below(3);
    std::vector<std::string> values;
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(gen_scalar_value());
    if (prop) return concat({"MATCH (n:", label, ") UNWIND n.", *prop, " AS item RETURN item"});
    return concat({"UNWIND [", join(values, ", "), "] AS item RETURN item"});
  }
  // Every known name has returned above; any other text makes no draw.
  return CypherError::generator(concat({"Unknown query type: ", query_type}));
}

}  // namespace tessark
