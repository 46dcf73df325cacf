// The JSON form of a Schema: {"nodes":{label:[prop,...]},"relationships":{type:[src,tgt,[prop,...]]}}.
// A type with several endpoint pairs is a list of such triples: [[src,tgt,[prop,...]],...].
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "schema.hpp"

namespace tessark {

// Compact JSON (no whitespace), labels, types and property names in sorted order, endpoint
// pairs in their order, standard escaping. The triple form for a type with one pair.
std::string schema_to_json(const Schema& schema);

// Reads the JSON form (or the two-element array form [nodes, relationships]); in the list form
// of a type the property names of its triples are united and repeated pairs collapse. On failure the
// error's message (its kind is Parse; only the message is meant for users) describes the
// fault and ends with " at line L column C".
Result<Schema> schema_from_json(std::string_view text);

}  // namespace tessark
