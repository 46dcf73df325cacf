// The schema the validator suites check against.
#pragma once

#include "schema.hpp"

namespace tessark::testing {

// Labels Person {name, age} and Movie {title}; ACTED_IN from Person to Movie with {role}.
inline Schema movie_schema() {
  Schema schema;
  schema.set_node("Person", {"name", "age"});
  schema.set_node("Movie", {"title"});
  schema.set_relationship("ACTED_IN", "Person", "Movie", {"role"});
  return schema;
}

}  // namespace tessark::testing
