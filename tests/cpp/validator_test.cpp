// Validation through Tessark::validate: scopes, schema checks, message texts and order, the
// syntax / semantic split, deep trees on small stacks, and batches against single calls.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "parser/builder.hpp"
#include "parser/collect.hpp"
#include "parser/limits.hpp"
#include "testing/movie_schema.hpp"
#include "validator/driver.hpp"
#include "validator/semantic.hpp"

namespace tessark {
namespace {

using Messages = std::vector<std::string>;

using testing::movie_schema;

std::string unbound(std::string_view name) {
  // Appended piece by piece: `"literal" + std::string(...)` makes GCC 12 warn of an overlapping
  // copy (-Wrestrict) that cannot happen, on 32-bit x86 only.
  std::string message = "Variable '";
  message += name;
  message += "' is not bound in this scope";
  return message;
}

struct Case {
  std::string_view query;
  Messages messages;
};

void expect_semantic(const Tessark& tessark, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ValidationResult result = tessark.validate(c.query);
    EXPECT_TRUE(result.syntax_errors.empty()) << c.query << "\n" << result.syntax_errors[0];
    EXPECT_EQ(result.semantic_errors, c.messages) << c.query;
    EXPECT_EQ(result.errors, c.messages) << c.query;
    EXPECT_EQ(result.is_valid, c.messages.empty()) << c.query;
    ASSERT_EQ(result.diagnostics.size(), result.errors.size()) << c.query;
    for (std::size_t i = 0; i < result.errors.size(); ++i)
      EXPECT_EQ(result.diagnostics[i].message, result.errors[i]) << c.query;
  }
}

TEST(Scopes, BindingsAndProjections) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (n:Person) RETURN m", {unbound("m")}},
      {"MATCH (n) RETURN m, m", {unbound("m"), unbound("m")}},
      // bindings of the whole part are visible to clauses written before them
      {"MATCH (a) WHERE b.x = 1 CREATE (b) RETURN a", {}},
      {"MATCH (a) WHERE b.x = 1 MERGE (b) RETURN a", {}},
      {"UNWIND [1,2] AS x RETURN x", {}},
      {"CALL db.labels() YIELD label RETURN label", {}},
      {"CALL db.labels() YIELD label AS l RETURN l, label", {unbound("label")}},
      {"CALL db.labels() RETURN label", {unbound("label")}},
      // WITH: items, SKIP and LIMIT see the old scope, ORDER BY the old and the projected
      // names, WHERE and what follows only the projected ones
      {"MATCH (n) WITH n.name AS name WHERE name = 'x' RETURN name", {}},
      {"MATCH (n:Person) WITH n.name AS k ORDER BY n.age SKIP n.age WHERE n.age > 1 RETURN k",
       {unbound("n")}},
      {"MATCH (n:Person) WITH n AS m RETURN n", {unbound("n")}},
      {"MATCH (n) WITH count(n) RETURN n", {unbound("n")}},
      {"MATCH (n:Person) WITH * RETURN n", {}},
      {"MATCH (n) WITH n MATCH (m) WITH m RETURN n", {unbound("n")}},
      // RETURN: ORDER BY sees its aliases and the names before it; SKIP and LIMIT do not
      {"MATCH (n) RETURN n AS m ORDER BY m", {}},
      {"MATCH (n) RETURN n SKIP q LIMIT r", {unbound("q"), unbound("r")}},
      {"MATCH (n) RETURN n AS m SKIP m", {unbound("m")}},
      // UNION branches start empty and do not leak into each other
      {"MATCH (a) RETURN a UNION MATCH (b) RETURN a", {unbound("a")}},
      {"MATCH (a) RETURN b UNION ALL MATCH (b) RETURN b", {unbound("b")}},
      // comprehension and quantifier variables are temporary; the list is checked outside
      {"RETURN [x IN [1,2] WHERE x > 1 | x * 2]", {}},
      {"RETURN [x IN [1] | x], x", {unbound("x")}},
      {"RETURN [x IN x | 1]", {unbound("x")}},
      {"MATCH (n) WHERE all(x IN [1] WHERE x > 0) RETURN x", {unbound("x")}},
      {"RETURN any(y IN [1] WHERE y = z), none(y IN [1] WHERE y), single(y IN [] WHERE y)",
       {unbound("z")}},
  });
}

TEST(Scopes, LabelsTravelWithBindings) {
  expect_semantic(Tessark(movie_schema()), {
      // merge: labels of repeated node variables accumulate, without duplicates
      {"MATCH (n:Person), (n:Movie) RETURN n.role",
       {"Unknown property 'role' on variable 'n' with label :Person",
        "Unknown property 'role' on variable 'n' with label :Movie"}},
      {"MATCH (n:Person) MATCH (n:Person) MATCH (n) RETURN n.title",
       {"Unknown property 'title' on variable 'n' with label :Person"}},
      // WITH carries the labels of a bare variable over to its alias; the later item wins
      {"MATCH (n:Person) WITH n AS m RETURN m.titel",
       {"Unknown property 'titel' on variable 'm' with label :Person"}},
      {"MATCH (a:Person), (b:Movie) WITH a AS x, b AS x RETURN x.name",
       {"Unknown property 'name' on variable 'x' with label :Movie"}},
      {"MATCH (n:Person) WITH n RETURN n.title",
       {"Unknown property 'title' on variable 'n' with label :Person"}},
      // replace: UNWIND, a path name and YIELD drop earlier labels
      {"MATCH (n:Person) UNWIND [1] AS n RETURN n.titel", {}},
      {"MATCH (p:Person), p = (a) RETURN p.titel", {}},
      {"MATCH (n:Person) CALL db.x() YIELD n RETURN n.titel", {}},
      // a comprehension variable shadows a bound name of the same name
      {"MATCH (x:Person) RETURN [x IN [1] | x.titel]", {}},
      {"MATCH (x:Person) RETURN [y IN [1] | x.titel]",
       {"Unknown property 'titel' on variable 'x' with label :Person"}},
      {"MATCH (x:Person) RETURN [x IN [1] | 1], x.titel",
       {"Unknown property 'titel' on variable 'x' with label :Person"}},
  });
}

// A binding of more labels than it holds in place: merged without duplicates, carried by WITH,
// every label in first-seen order.
TEST(Scopes, ManyLabelsOfOneVariable) {
  Schema schema;
  schema.set_node("A", {"a"});
  schema.set_node("B", {"b"});
  schema.set_node("C", {"c"});
  schema.set_node("D", {"d"});
  auto unknown_x = [](const char* label) {
    return "Unknown property 'x' on variable 'm' with label :" + std::string(label);
  };
  expect_semantic(Tessark(schema), {
      {"MATCH (n:A), (n:B), (n:C), (n:A:D) WITH n AS m RETURN m.a, m.d, m.x",
       {unknown_x("A"), unknown_x("B"), unknown_x("C"), unknown_x("D")}},
      {"MATCH (n:A:B:C:D) UNWIND [1] AS n RETURN n.x", {}},
  });
}

// Subquery expressions, pattern predicates and pattern comprehensions see the names around
// them; what they bind stays inside; their patterns get the checks of MATCH.
// A scope of many names (past the point where it indexes them) behaves as a small one: merged
// labels, WITH * and an alias, ORDER BY seeing the names before the projection, a comprehension's
// local name, unbound names.
TEST(Scopes, ManyNamesBehaveAsFew) {
  std::string patterns;
  for (int i = 0; i < 40; ++i) patterns += (i ? ", (n" : "(n") + std::to_string(i) + ":Person)";
  const std::string query = "MATCH " + patterns + ", (n39:Movie) WITH *, n3 AS k " +
                            "ORDER BY n0.name RETURN n39.role, k.titel, [n0 IN [1] | n0.x], x";
  expect_semantic(Tessark(movie_schema()), {
      {query,
       {"Unknown property 'role' on variable 'n39' with label :Person",
        "Unknown property 'role' on variable 'n39' with label :Movie",
        "Unknown property 'titel' on variable 'k' with label :Person", unbound("x")}},
  });
}

TEST(Scopes, SubqueriesAndPatternExpressions) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (p:Person) WHERE EXISTS { (p)-[:ACTED_IN]->(m:Movie) WHERE m.title = p.name } "
       "RETURN p", {}},
      {"MATCH (p:Person) WHERE EXISTS { MATCH (p)-[:ACTED_IN]->(m) WHERE m.title = 'x' } RETURN p",
       {}},
      {"MATCH (p:Person) RETURN p.name, COUNT { (p)-[:ACTED_IN]->() } AS n", {}},
      {"MATCH (p:Person) RETURN COLLECT { MATCH (p)-[:ACTED_IN]->(m) RETURN m.title } AS t", {}},
      {"MATCH (p:Person) WHERE (p)-[:ACTED_IN]->(:Movie) AND NOT (p)-->(p) RETURN p", {}},
      {"MATCH (p:Person) RETURN [(p)-[:ACTED_IN]->(m) WHERE m.title <> '' | m.title]", {}},
      {"MATCH (p:Person) RETURN [x = (p)-->() | x]", {}},
      // names bound inside stay inside
      {"MATCH (p:Person) WHERE EXISTS { (p)-->(m) } RETURN m", {unbound("m")}},
      {"MATCH (p:Person) RETURN COUNT { MATCH (p)-->(m) RETURN m } AS c, m", {unbound("m")}},
      {"MATCH (p) RETURN [(p)-->(m) | m] AS l, m", {unbound("m")}},
      {"MATCH (p) WITH p WHERE EXISTS { (p)-->(q) } RETURN q", {unbound("q")}},
      // inside: unbound names and schema messages, with suggestions
      {"MATCH (p:Person) WHERE EXISTS { (p)-->(m) WHERE z.x = 1 } RETURN p", {unbound("z")}},
      {"MATCH (p) WHERE EXISTS { (p)-[:ACTED_IN]->(m:Movi) } RETURN p",
       {"Unknown node label: :Movi, did you mean :Movie?"}},
      {"MATCH (p) RETURN COUNT { MATCH (p)-[:ACTD_IN]->() } AS c",
       {"Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?"}},
      {"MATCH (p:Person) WHERE (p)-[:ACTED_IN]->(:Person) RETURN p",
       {"Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person"}},
      {"MATCH (p:Person) RETURN [(p)-[:ACTED_IN]->(m:Movie) | m.titel]",
       {"Unknown property 'titel' on variable 'm' with label :Movie"}},
      {"MATCH (p:Person) RETURN COLLECT { MATCH (p)-[r:ACTED_IN]->() RETURN r.rol } AS x",
       {"Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN"}},
      {"MATCH (p:Person) WHERE EXISTS { (p)-->(m:Movie) WHERE p.titel = 1 } RETURN p",
       {"Unknown property 'titel' on variable 'p' with label :Person"}},
      // shortest paths get the pattern checks
      {"MATCH p = shortestPath((a:Person)-[:ACTED_IN*]->(b:Persn)) RETURN p, length(p)",
       {"Unknown node label: :Persn, did you mean :Person?"}},
      {"MATCH p = allShortestPaths((a:Person)-[:ACTED_IN*]->(b:Movie)) RETURN nodes(p), a, b", {}},
      // CALL subqueries: imports by the leading WITH or the list, exports what they return
      {"MATCH (p:Person) CALL { WITH p MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m.title AS t } "
       "RETURN p.name, t", {}},
      {"MATCH (p:Person) CALL { MATCH (p)-[:ACTED_IN]->(m) RETURN count(m) AS c } RETURN c", {}},
      {"MATCH (p:Person) CALL { MATCH (q) RETURN p.name AS n } RETURN n", {unbound("p")}},
      {"MATCH (p:Person), (q) CALL (p) { RETURN q AS r } RETURN r", {unbound("q")}},
      {"MATCH (p:Person) CALL (p) { MATCH (p)-[:ACTED_IN]->(m) RETURN m } RETURN m, p.titel",
       {"Unknown property 'titel' on variable 'p' with label :Person"}},
      {"MATCH (p:Person) CALL (*) { RETURN p.titel AS x } RETURN x",
       {"Unknown property 'titel' on variable 'p' with label :Person"}},
      {"CALL (z) { RETURN 1 AS x } RETURN x", {unbound("z")}},
      // an import written in backticks: the body's scope outlives the list of imports
      {"MATCH (`p q`:Person) CALL (`p q`) { RETURN `p q`.titel AS x } RETURN x",
       {"Unknown property 'titel' on variable '`p q`' with label :Person"}},
      {"CALL { MATCH (m:Movi) RETURN m } RETURN m",
       {"Unknown node label: :Movi, did you mean :Movie?"}},
      {"CALL { MATCH (m:Movie) WITH m, m.title AS t RETURN t } RETURN t, m", {unbound("m")}},
      // each part of a UNION inside a subquery sees the outer names
      {"MATCH (p) RETURN COLLECT { MATCH (p)-->(m) RETURN m UNION MATCH (p)<--(m) RETURN m } AS l",
       {}},
  });
}

// A pattern written as an expression only tests existence; its size() is an error wherever
// it is taken, and only there.
TEST(SchemaChecks, SizeOfAPattern) {
  const std::string size_of_pattern =
      "size() of a pattern is not allowed; count its matches with COUNT { ... } instead";
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (p:Person) RETURN size((p)-[:ACTED_IN]->())", {size_of_pattern}},
      {"MATCH (p:Person) WHERE SIZE(((p)--())) > 2 RETURN p", {size_of_pattern}},
      {"MATCH (p:Person) RETURN [x IN [1] | size((p)-->(:Movie))] AS l", {size_of_pattern}},
      {"MATCH (p:Person) RETURN size((p)-[:ACTD_IN]->()) AS n",
       {size_of_pattern, "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?"}},
      {"MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->() } AS n", {}},
      {"MATCH (p:Person) RETURN size([(p)-->(m) | m]) AS n", {}},
      {"MATCH (p:Person) RETURN size(EXISTS { (p)-->() }) AS n", {}},
      {"MATCH (p:Person) RETURN size(exists((p)-->())) AS n, length((p)-->()) AS l", {}},
      {"MATCH (p:Person) WHERE (p)-->() RETURN size(p.name) AS n", {}},
  });
}

TEST(Scopes, WhatTheExpressionWalkVisits) {
  expect_semantic(Tessark(movie_schema()), {
      {"RETURN CASE q WHEN r THEN s ELSE t END", {unbound("q"), unbound("r"), unbound("s"),
                                                  unbound("t")}},
      {"RETURN a[b], c[d..e]", {unbound("a"), unbound("b"), unbound("c"), unbound("d"),
                                unbound("e")}},
      {"RETURN foo(a, b), -c, NOT d, e", {unbound("a"), unbound("b"), unbound("c"),
                                                  unbound("d"), unbound("e")}},
      {"RETURN a + b * c STARTS WITH (d)", {unbound("a"), unbound("b"), unbound("c"),
                                          unbound("d")}},
      {"RETURN {k: v}, [w]", {unbound("v"), unbound("w")}},
      {"RETURN $p, 1, 'x', true, null, count(*)", {}},
      // a property message comes before the unbound check of its base
      {"MATCH (p:Person) RETURN p.titel, q.x",
       {"Unknown property 'titel' on variable 'p' with label :Person", unbound("q")}},
      // procedure arguments are expressions of the query
      {"MATCH (n) CALL db.proc(q, n.x) YIELD x RETURN n", {unbound("q")}},
      // inline map values, which see the names of the clause's patterns
      {"MATCH (n:Person {name: q})-[:ACTED_IN {role: r}]->(m) RETURN n", {unbound("q"), unbound("r")}},
      {"MATCH (n:Person {name: m.title})-[:ACTED_IN]->(m:Movie {title: n.name}) RETURN n", {}},
      {"CREATE (n:Person {name: q}) MERGE (m:Movie {title: r}) RETURN n", {unbound("q"), unbound("r")}},
      {"MATCH (n) WHERE EXISTS { (n)-->({name: q}) } RETURN [(n)-->(m {k: r}) | m]",
       {unbound("q"), unbound("r")}},
      // updating clauses
      {"MATCH (n) DETACH DELETE n, m", {unbound("m")}},
      {"MATCH (n:Person) SET n.name = q", {unbound("q")}},
      {"MATCH (n:Person) SET n = q, n += r", {unbound("q"), unbound("r")}},
      {"SET x.name = 1", {unbound("x")}},
      {"REMOVE x.name", {unbound("x")}},
      {"MATCH (n) SET x:Person, y = n, z += n REMOVE u:Person, v.name",
       {unbound("x"), unbound("y"), unbound("z"), unbound("u"), unbound("v")}},
  });
}

TEST(SchemaChecks, PatternsAndMessages) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (p:Person) RETURN p", {}},
      {"MATCH (p:Persn) RETURN p", {"Unknown node label: :Persn, did you mean :Person?"}},
      {"MATCH (p:person) RETURN p", {"Unknown node label: :person, did you mean :Person?"}},
      {"MATCH (p:Xyzzy) RETURN p", {"Unknown node label: :Xyzzy"}},
      {"MATCH (p) WHERE p:Person OR p:Movie RETURN p", {}},
      {"MATCH (p) WHERE p:Persn RETURN [x IN [p] WHERE x:Person:Movi]",
       {"Unknown node label: :Persn, did you mean :Person?",
        "Unknown node label: :Movi, did you mean :Movie?"}},
      {"MATCH (p) RETURN q:Person", {"Variable 'q' is not bound in this scope"}},
      {"MATCH (p:Person) RETURN reduce(acc = p.name, x IN [p] | acc + x.name)", {}},
      {"MATCH (p:Person) RETURN reduce(acc = 0, p IN [1] | acc + p.x), acc, p.nam",
       {"Variable 'acc' is not bound in this scope",
        "Unknown property 'nam' on variable 'p' with label :Person"}},
      {"RETURN reduce(acc = acc, x IN x | acc)",
       {"Variable 'acc' is not bound in this scope", "Variable 'x' is not bound in this scope"}},
      {"MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN p",
       {"Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie",
        "Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person"}},
      {"MATCH (m:Movie)<-[:ACTED_IN]-(p:Person) RETURN p", {}},
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p", {}},
      {"MATCH (a)-[:ACTED_IN]->(b) RETURN a", {}},
      {"MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN p", {}},
      // both arrow heads count as incoming
      {"MATCH (m:Movie)<-[:ACTED_IN]->(p:Person) RETURN p", {}},
      {"MATCH (p:Person)<-[:ACTED_IN]->(m:Movie) RETURN p",
       {"Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie",
        "Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person"}},
      // an end with only unknown labels gets no endpoint message; with a known one it does
      {"MATCH (x:Foo)-[:ACTED_IN]->(m:Movie) RETURN x", {"Unknown node label: :Foo"}},
      {"MATCH (x:Foo:Movie)-[:ACTED_IN]->(m:Movie) RETURN x",
       {"Unknown node label: :Foo",
        "Relationship :ACTED_IN expects source label :Person, but node has label(s): :Foo, :Movie"}},
      {"MATCH (x:Movie:Person)-[:ACTED_IN]->(m:Movie) RETURN x", {}},
      // the endpoint check reads the labels written in the pattern, not the scope
      {"MATCH (m:Movie) MATCH (m)-[:ACTED_IN]->(p) RETURN p", {}},
      {"MATCH (p:Person {nam: 'A'}) RETURN p", {"Unknown property 'nam' for node label :Person"}},
      {"MATCH (p {nam: 'A'}) RETURN p", {}},
      {"MATCH (p:Person $props) RETURN p", {}},
      {"MATCH (p:Person:Movie {zz: 1}) RETURN p",
       {"Unknown property 'zz' for node label :Person",
        "Unknown property 'zz' for node label :Movie"}},
      {"MATCH (p:Persn {zz: 1}) RETURN p", {"Unknown node label: :Persn, did you mean :Person?"}},
      {"MATCH (p:Person)-[r:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN r.rol",
       {"Unknown property 'rol' for relationship type :ACTED_IN",
        "Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN"}},
      {"MATCH (p:Person)-[r:ACTED_IN]->(m:Movie) RETURN r.role, p.name, p.age, m.title", {}},
      {"MATCH ()-[r {zzz: 1}]->() RETURN r.zzz", {}},
      {"MATCH (p:Person) RETURN p.titel",
       {"Unknown property 'titel' on variable 'p' with label :Person"}},
      {"MATCH (p:Person)-[:KNOWS]->(q) RETURN q", {"Unknown relationship type: :KNOWS"}},
      {"MATCH (p:Person)-[:ACTED_IM]->(q) RETURN q",
       {"Unknown relationship type: :ACTED_IM, did you mean :ACTED_IN?"}},
      {"MATCH (m:Movie)-[:KNOWS|ACTED_IN]->(p) RETURN m",
       {"Unknown relationship type: :KNOWS",
        "Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie"}},
      // chain order: node, then per type its type, property and endpoint messages, next node
      {"MATCH (a:Persn)-[:ACTD_IN]->(b:Movi)-[:ACTED_IN {x: 1}]->(c:Person) RETURN a",
       {"Unknown node label: :Persn, did you mean :Person?",
        "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?",
        "Unknown node label: :Movi, did you mean :Movie?",
        "Unknown property 'x' for relationship type :ACTED_IN",
        "Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person"}},
      {"MATCH (a:Foo), (b:Bar) RETURN a", {"Unknown node label: :Foo",
                                           "Unknown node label: :Bar"}},
      {"CREATE (a:Persn)-[:ACTED_IN]->(b:Person)",
       {"Unknown node label: :Persn, did you mean :Person?",
        "Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person"}},
      // MERGE: its pattern and its ON MATCH / ON CREATE items are checked
      {"MERGE (p:Persn) ON CREATE SET p:Mvie, p.zz = q RETURN p",
       {"Unknown node label: :Persn, did you mean :Person?",
        "Unknown node label in SET: :Mvie, did you mean :Movie?",
        "Variable 'q' is not bound in this scope"}},
      {"MERGE (p:Person) ON MATCH SET p.nam = 1, x.y = 2 ON CREATE SET p:Person RETURN p",
       {"Unknown property 'nam' on variable 'p' with label :Person",
        "Variable 'x' is not bound in this scope"}},
  });
}

// ACTED_IN from Person to Movie, from Actor to Movie and from Actor to Show; WON from Person,
// Actor or Movie to Award.
Schema several_pairs_schema() {
  Schema schema;
  for (const char* label : {"Person", "Actor", "Movie", "Show", "Award"}) schema.set_node(label, {});
  schema.set_relationship("ACTED_IN", {{"Person", "Movie"}, {"Actor", "Movie"}, {"Actor", "Show"}}, {});
  schema.set_relationship("WON", {{"Person", "Award"}, {"Actor", "Award"}, {"Movie", "Award"}}, {});
  return schema;
}

std::string expects(std::string_view type, std::string_view role, std::string_view expected,
                    std::string_view labels) {
  return "Relationship :" + std::string(type) + " expects " + std::string(role) + " label " +
         std::string(expected) + ", but node has label(s): " + std::string(labels);
}

TEST(SchemaChecks, SeveralEndpointPairs) {
  expect_semantic(Tessark(several_pairs_schema()), {
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p", {}},
      {"MATCH (a:Actor)-[:ACTED_IN]->(s:Show) RETURN a", {}},
      {"MATCH (s:Show)<-[:ACTED_IN]-(a:Actor) RETURN a", {}},
      {"MATCH (x:Person:Actor)-[:ACTED_IN]->(s:Show) RETURN x", {}},
      {"MATCH (a)-[:ACTED_IN]->(s:Show) RETURN a", {}},
      {"MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN p", {}},
      // an end that no pair fits names every label it may have, in pair order, once each
      {"MATCH (m:Movie)-[:ACTED_IN]->(s:Show) RETURN m",
       {expects("ACTED_IN", "source", ":Person or :Actor", ":Movie")}},
      {"MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m",
       {expects("ACTED_IN", "source", ":Person or :Actor", ":Movie"),
        expects("ACTED_IN", "target", ":Movie or :Show", ":Person")}},
      {"MATCH (a)-[:ACTED_IN]->(w:Award) RETURN a", {expects("ACTED_IN", "target", ":Movie or :Show", ":Award")}},
      {"MATCH (s:Show)-[:WON]->(w:Award) RETURN s",
       {expects("WON", "source", ":Person, :Actor or :Movie", ":Show")}},
      {"MATCH (w:Award)<-[:WON]-(s:Show) RETURN s",
       {expects("WON", "source", ":Person, :Actor or :Movie", ":Show")}},
      // each end fits some pair, but no pair fits both: the target is judged against the
      // pairs that fit the source
      {"MATCH (p:Person)-[:ACTED_IN]->(s:Show) RETURN p", {expects("ACTED_IN", "target", ":Movie", ":Show")}},
      {"MATCH (a:Actor)-[:ACTED_IN]->(w:Award) RETURN a",
       {expects("ACTED_IN", "target", ":Movie or :Show", ":Award")}},
      // an end with only unknown labels fits silently; the other end is judged against all pairs
      {"MATCH (x:Xyzzy)-[:ACTED_IN]->(w:Award) RETURN x",
       {"Unknown node label: :Xyzzy", expects("ACTED_IN", "target", ":Movie or :Show", ":Award")}},
      {"MATCH (m:Movie)-[:ACTED_IN]->(x:Xyzzy) RETURN m",
       {expects("ACTED_IN", "source", ":Person or :Actor", ":Movie"), "Unknown node label: :Xyzzy"}},
  });
}

TEST(SchemaChecks, SetAndRemove) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (p:Person) SET p:Actr", {"Unknown node label in SET: :Actr"}},
      {"MATCH (p:Person) SET p:Persn:Movie",
       {"Unknown node label in SET: :Persn, did you mean :Person?"}},
      {"MATCH (p:Person) REMOVE p:Actr", {"Unknown node label in REMOVE: :Actr"}},
      {"MATCH (p:Person) REMOVE p:Movi", {"Unknown node label in REMOVE: :Movi, did you mean :Movie?"}},
      {"MATCH (n:Person) SET n.titel = 1",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      // the whole key path is checked against the variable's labels
      {"MATCH (n:Person) SET n.address.city = 1",
       {"Unknown property 'address' on variable 'n' with label :Person",
        "Unknown property 'city' on variable 'n' with label :Person"}},
      {"MATCH (n:Person) REMOVE n.titel, n.name",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      {"MATCH ()-[r:ACTED_IN]->() SET r.rol = r.role",
       {"Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN"}},
  });
}

TEST(SchemaChecks, EmptySchemaMakesEverythingUnknown) {
  expect_semantic(Tessark(Schema{}), {
      {"MATCH (p:Person)-[:R]->(q) SET p:X RETURN p.name",
       {"Unknown node label: :Person", "Unknown relationship type: :R",
        "Unknown node label in SET: :X"}},
      {"MATCH (n) RETURN n", {}},
  });
}

// The movie schema with names that need backticks, and DIRECTED from Person to Movie.
Schema quoted_schema() {
  Schema schema = movie_schema();
  schema.set_node("My Label", {"first name"});
  schema.set_node("Odd`Label", {"a`b"});
  schema.set_relationship("DIRECTED", "Person", "Movie", {"year"});
  return schema;
}

// Backticked names denote the text between the backticks (a doubled backtick is one backtick)
// wherever names are compared; messages show them as written.
TEST(Names, BackticksAreRemovedForComparisonsOnly) {
  expect_semantic(Tessark(quoted_schema()), {
      {"MATCH (n:`Person`) RETURN n.name, n.`age`", {}},
      {"MATCH (n:`My Label`) RETURN n.`first name`", {}},
      {"MATCH (n:`Odd``Label` {`a``b`: 1}) RETURN n.`a``b`", {}},
      {"MATCH (`my node`:Person)-[`r`:`ACTED_IN` {`role`: 'x'}]->(:`Movie`) "
       "RETURN `my node`.name, r.role",
       {}},
      {"MATCH (n:Person) RETURN `n`.name", {}},
      {"MATCH (n:Person) SET n:`Movie`, n.`name` = 1 REMOVE n:`My Label`", {}},
      {"WITH 1 AS `a b`, 2 AS ``, 3 AS `x``y` RETURN `a b`, ``, `x``y`", {}},
      {"UNWIND [1] AS `x` RETURN x, [`y` IN [x] | y]", {}},
      // the messages write the names as the query did
      {"MATCH (n:`Persn`) RETURN n", {"Unknown node label: :`Persn`, did you mean :Person?"}},
      {"MATCH (n:`My Label`) RETURN n.`first  name`",
       {"Unknown property '`first  name`' on variable 'n' with label :`My Label`"}},
      {"MATCH (`a b`:`Person` {`nam e`: 1}) RETURN `a b`.x",
       {"Unknown property '`nam e`' for node label :`Person`",
        "Unknown property 'x' on variable '`a b`' with label :`Person`"}},
      {"MATCH (m:`Movie`)-[:`ACTED_IN` {`x y`: 1}]->(p) RETURN m",
       {"Unknown property '`x y`' for relationship type :`ACTED_IN`",
        "Relationship :`ACTED_IN` expects source label :Person, but node has label(s): :`Movie`"}},
      {"MATCH (n)-[:`ACTED IN`]->(m) SET n:`Odd Label` REMOVE m:`Movi`",
       {"Unknown relationship type: :`ACTED IN`, did you mean :ACTED_IN?",
        "Unknown node label in SET: :`Odd Label`, did you mean :Odd`Label?",
        "Unknown node label in REMOVE: :`Movi`, did you mean :Movie?"}},
      {"WITH 1 AS `a b` RETURN `a  b`, `a``b`", {unbound("`a  b`"), unbound("`a``b`")}},
  });
}

// A node has a property when any of its labels that the schema knows declares it; so has a
// relationship written with several types.
TEST(Names, SeveralLabelsOrTypes) {
  expect_semantic(Tessark(quoted_schema()), {
      {"MATCH (p:Person:Movie) RETURN p.title, p.name", {}},
      {"MATCH (p:Person), (p:Movie) RETURN p.title", {}},
      {"MATCH (p:Person:Movie {title: 'x', name: 'y'}) SET p.title = 1 REMOVE p.age RETURN p", {}},
      {"MATCH (p:Person:Movie) RETURN p.zz",
       {"Unknown property 'zz' on variable 'p' with label :Person",
        "Unknown property 'zz' on variable 'p' with label :Movie"}},
      {"MATCH (p:Person:Foo) RETURN p.zz",
       {"Unknown node label: :Foo", "Unknown property 'zz' on variable 'p' with label :Person"}},
      {"MATCH (p:Foo:Movie {zz: 1}) RETURN p",
       {"Unknown node label: :Foo", "Unknown property 'zz' for node label :Movie"}},
      // a key path: each key on its own; label after label as before
      {"MATCH (p:Person:Movie) SET p.title.zz = 1",
       {"Unknown property 'zz' on variable 'p' with label :Person",
        "Unknown property 'zz' on variable 'p' with label :Movie"}},
      {"MATCH ()-[r:ACTED_IN|DIRECTED]->() RETURN r.role, r.year", {}},
      {"MATCH ()-[r:ACTED_IN|DIRECTED]->() RETURN r.zz",
       {"Unknown property 'zz' on variable 'r' with relationship type :ACTED_IN",
        "Unknown property 'zz' on variable 'r' with relationship type :DIRECTED"}},
  });
}

// Each label of a label expression is checked; properties and endpoints go by the labels the
// node may have: with | any alternative that declares a key or fits an end is enough, with !
// or % nothing is assumed.
TEST(SchemaChecks, LabelExpressions) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (n:Person|Movie {title: 'x'}) RETURN n.name, n.title", {}},
      {"MATCH (n:Person|Movi) WHERE n:Movie|!Persn RETURN n",
       {"Unknown node label: :Movi, did you mean :Movie?",
        "Unknown node label: :Persn, did you mean :Person?"}},
      {"MATCH (n:(Person&Movie)|%) RETURN n", {}},
      {"MATCH (n:Person|Movie) RETURN n.zz",
       {"Unknown property 'zz' on variable 'n' with label :Person",
        "Unknown property 'zz' on variable 'n' with label :Movie"}},
      {"MATCH (n:Person|Movie {zz: 1}) RETURN n",
       {"Unknown property 'zz' for node label :Person", "Unknown property 'zz' for node label :Movie"}},
      {"MATCH (n:!Person {zz: 1}) RETURN n.yy", {}},
      {"MATCH (n:%)-[:ACTED_IN]->(m:!Person) RETURN n", {}},
      {"MATCH (n:Person|Movie)-[:ACTED_IN]->(m:Movie|Person) RETURN n", {}},
      {"MATCH (n:Movie)-[:ACTED_IN]->(m:Person&Movie) RETURN n",
       {"Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie"}},
      {"MATCH (n) WHERE EXISTS { (n:Persn|Movie) } RETURN n",
       {"Unknown node label: :Persn, did you mean :Person?"}},
      // a label predicate also tests relationship types
      {"MATCH ()-[r]->() WHERE r:ACTED_IN OR r:ACTED_IN|Movie RETURN r", {}},
      {"MATCH ()-[r]->() WHERE r:ACTD_IN RETURN r", {"Unknown node label: :ACTD_IN"}},
  });
}

// Each .key of a map projection gets the message of variable.key; variables and values must
// be bound.
TEST(SchemaChecks, MapProjections) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p {.name, .age, .*, movies: collect(m.title), m}", {}},
      {"MATCH (p:Person) RETURN p {.nam, title: p.titl}",
       {"Unknown property 'nam' on variable 'p' with label :Person",
        "Unknown property 'titl' on variable 'p' with label :Person"}},
      {"MATCH (p:Person|Movie) RETURN p {.title, .name}", {}},
      {"MATCH (p) RETURN p {.anything}", {}},
      {"MATCH (p:Person) RETURN q {.name, k: r, s}", {unbound("q"), unbound("s"), unbound("r")}},
      {"MATCH (p:Person) RETURN p.name || q, r :: STRING, p.nam IS NOT :: INTEGER",
       {unbound("q"), unbound("r"), "Unknown property 'nam' on variable 'p' with label :Person"}},
      {"MATCH (p:Person) RETURN [(p)-[:ACTED_IN]->(m:Movie) | m {.titel}]",
       {"Unknown property 'titel' on variable 'm' with label :Movie"}},
  });
}

// LOAD CSV binds its row; FOREACH's variable and what its clauses bind stay inside; hints
// name bound variables and are checked as patterns and property accesses are.
TEST(Scopes, LoadCsvForeachAndHints) {
  expect_semantic(Tessark(movie_schema()), {
      {"LOAD CSV WITH HEADERS FROM $url AS row MERGE (p:Person {name: row.name}) RETURN p, row", {}},
      {"LOAD CSV FROM q AS row RETURN r", {unbound("q"), unbound("r")}},
      {"MATCH (p:Person) FOREACH (x IN [1] | CREATE (m:Movie {title: x}) SET p.name = x) RETURN p",
       {}},
      {"MATCH (p:Person) FOREACH (x IN [1] | CREATE (m:Movi) SET p.nam = y) RETURN x, m",
       {"Unknown node label: :Movi, did you mean :Movie?",
        "Unknown property 'nam' on variable 'p' with label :Person", unbound("y"), unbound("x"),
        unbound("m")}},
      {"MATCH (p:Person) USING INDEX p:Person(name) USING SCAN p:Person RETURN p", {}},
      {"MATCH (p:Person) USING INDEX p:Persn(nam) USING JOIN ON p, q RETURN p",
       {"Unknown node label: :Persn, did you mean :Person?",
        "Unknown property 'nam' on variable 'p' with label :Person", unbound("q")}},
      {"UNWIND [1] AS i CALL (i) { CREATE (:Person {age: i}) } IN TRANSACTIONS OF n ROWS", {unbound("n")}},
      {"EXPLAIN MATCH (p:Persn) RETURN p", {"Unknown node label: :Persn, did you mean :Person?"}},
  });
}

// ORDER BY and WHERE of projections see what Cypher lets them see.
TEST(Scopes, ProjectionsAsCypherHasThem) {
  expect_semantic(Tessark(movie_schema()), {
      {"MATCH (u:Person)-[r:ACTED_IN]->() WITH u, count(r) AS n ORDER BY n DESC RETURN u", {}},
      {"MATCH (p)-->(m) WITH p, count(m) AS n WHERE n > 3 RETURN p, n", {}},
      {"MATCH (m:Movie) RETURN m.title AS title ORDER BY title", {}},
      {"MATCH (n) RETURN n.name AS name ORDER BY n.age, name", {}},
      {"MATCH (n) RETURN n.name AS name ORDER BY zz", {unbound("zz")}},
      // WHERE sees the projected names only, with the labels they carry
      {"MATCH (a)-->(b) WITH a WHERE b.x = 1 RETURN a", {unbound("b")}},
      {"MATCH (n:Person) WITH n WHERE n.titel = 1 RETURN n",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      // ORDER BY sees the names before the projection, labels included
      {"MATCH (n:Person) WITH n.name AS name ORDER BY n.age RETURN name", {}},
      {"MATCH (n:Person) WITH n.name AS name ORDER BY n.titel RETURN name",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      // ... where a projected name of the same name hides the old one
      {"MATCH (n:Person) WITH n.name AS n ORDER BY n.titel RETURN n", {}},
      {"MATCH (n:Person) RETURN n.name AS n ORDER BY n.titel", {}},
      // after DISTINCT or an aggregation Cypher refuses old names in ORDER BY with an error of
      // its own; no unbound-variable message is made up for them
      {"MATCH (n:Person) WITH DISTINCT n.name AS name ORDER BY n.age RETURN name", {}},
      {"MATCH (n:Person) RETURN n.name AS name, count(*) AS c ORDER BY n.age", {}},
      // * keeps every name with its labels
      {"MATCH (n:Person) WITH * RETURN n.titel",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      {"MATCH (n:Person) WITH * WHERE n.age > 1 RETURN * ORDER BY n.name", {}},
      {"MATCH (n) WITH * RETURN n UNION MATCH (m) WITH * RETURN m", {}},
      {"MATCH (n) WITH * RETURN n UNION MATCH (m) WITH * RETURN n", {unbound("n")}},
      // items after *: the old names and the new ones
      {"MATCH (n:Person) WITH *, n.name AS name WHERE name = 'x' AND n.age > 1 "
       "RETURN n.titel, name",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      {"MATCH (n:Person) WITH *, n.name AS n RETURN n.titel", {}},
      {"MATCH (n:Person) RETURN *, n.name AS name ORDER BY name, n.titel",
       {"Unknown property 'titel' on variable 'n' with label :Person"}},
      {"MATCH (n) WITH *, 1 AS one RETURN n, one UNION MATCH (m) WITH *, m AS n RETURN n, 2 AS one",
       {}},
  });
}

// The six-line syntax-error report for a failure at `line`:`column` of `line_text`.
std::string syntax_report(int line, int column, std::string_view line_text,
                          std::string_view message) {
  std::string number = std::to_string(line);
  std::string gutter(number.size(), ' ');
  std::string underline;
  for (char c : line_text.substr(0, static_cast<std::size_t>(column - 1)))
    underline += c == '\t' ? '\t' : ' ';
  return gutter + "--> " + number + ":" + std::to_string(column) + "\n" + gutter + " |\n" +
         number + " | " + std::string(line_text) + "\n" + gutter + " | " + underline + "^---\n" +
         gutter + " |\n" + gutter + " = " + std::string(message);
}

TEST(Driver, SyntaxErrorsAreReportedAloneAndWithoutPrefix) {
  struct SyntaxCase {
    std::string_view query;
    std::string report;
  };
  const SyntaxCase cases[] = {
      {"MATCH (n RETURN n", syntax_report(1, 10, "MATCH (n RETURN n",
                                          "expected node_labels or properties")},
      {"", syntax_report(1, 1, "", "expected statement")},
      {"MATCH (n)\nRETURN n.", syntax_report(2, 10, "RETURN n.", "expected property_key_name")},
  };
  for (const Schema& schema : {movie_schema(), Schema{}}) {
    Tessark tessark(schema);
    for (const SyntaxCase& c : cases) {
      ValidationResult result = tessark.validate(c.query);
      EXPECT_FALSE(result.is_valid) << c.query;
      EXPECT_EQ(result.syntax_errors, Messages{c.report}) << c.query;
      EXPECT_EQ(result.errors, Messages{c.report}) << c.query;
      EXPECT_TRUE(result.semantic_errors.empty()) << c.query;
    }
  }
}

// A text one byte past the longest query is refused before it is read.
TEST(Driver, TextPastTheSizeLimitIsRefused) {
  const std::string text(kMaxQueryBytes + 1, ' ');
  ValidationResult result = Tessark(movie_schema()).validate(text);
  const Messages expected{"Query text too long (more than " + std::to_string(kMaxQueryBytes) +
                          " bytes)"};
  EXPECT_EQ(result.errors, expected);
  EXPECT_EQ(result.syntax_errors, expected);
  EXPECT_TRUE(result.semantic_errors.empty());
  ASSERT_EQ(result.diagnostics.size(), 1u);
  const Diagnostic& diagnostic = result.diagnostics[0];
  EXPECT_EQ(diagnostic.code, "query-too-large");
  EXPECT_EQ(diagnostic.message, expected[0]);
  EXPECT_EQ(diagnostic.start, (SourcePosition{1, 1, 0}));
  EXPECT_EQ(diagnostic.end, (SourcePosition{1, text.size() + 1, text.size()}));
}

TEST(Driver, SemanticMessagesKeepTheirOrder) {
  ValidationResult result = Tessark(movie_schema()).validate("MATCH (p:Persn) RETURN q");
  Messages expected = {"Unknown node label: :Persn, did you mean :Person?", unbound("q")};
  EXPECT_FALSE(result.is_valid);
  EXPECT_EQ(result.semantic_errors, expected);
  EXPECT_EQ(result.errors, expected);
  EXPECT_TRUE(result.syntax_errors.empty());

  ValidationResult valid = Tessark(movie_schema()).validate("MATCH (p:Person) RETURN p.name");
  EXPECT_EQ(valid, (ValidationResult{true, {}, {}, {}, {}}));
}

// Queries whose trees are as deep as the parser allows (long operator chains, nested brackets),
// and one nested too deeply, for the small-stack test.
std::vector<std::string> deep_queries() {
  std::size_t depth = kMaxExpressionDepth - 10;
  std::string sum = "MATCH (n:Person) RETURN n.name";
  std::size_t brackets = kMaxNestingDepth - 5;
  std::string lists = "RETURN " + std::string(brackets, '[') + "q" + std::string(brackets, ']');
  std::string nots = "RETURN ";
  for (std::size_t i = 0; i < depth; ++i) sum += " + n.titel", nots += "NOT ";
  nots += "q";
  // clauses nested as deep as the grammar lets them: CALL counts two levels
  std::string calls = "MATCH (q) ", foreach;
  for (std::size_t i = 0; i < (kMaxNestingDepth - 1) / 2; ++i) calls += "CALL { ";
  calls += "RETURN q AS r";
  for (std::size_t i = 0; i < (kMaxNestingDepth - 1) / 2; ++i) calls += " }";
  for (std::size_t i = 0; i + 2 < kMaxNestingDepth; ++i) foreach += "FOREACH (x IN [1] | ";
  foreach += "SET q.name = x";
  for (std::size_t i = 0; i + 2 < kMaxNestingDepth; ++i) foreach += ")";
  std::string too_deep = "RETURN " + std::string(kMaxExpressionDepth * 4, '[') +
                         std::string(kMaxExpressionDepth * 4, ']');
  return {sum, lists, nots, calls, foreach, too_deep};
}

struct DeepWalk {
  const std::vector<CypherQuery>* trees;
  std::vector<Messages> messages;
};

void* walk_deep_trees(void* raw) {
  auto& walk = *static_cast<DeepWalk*>(raw);
  Schema schema = movie_schema();
  for (const CypherQuery& tree : *walk.trees) {
    SemanticValidator validator(schema);
    validator.validate_query(tree);
    walk.messages.push_back(validator.take_errors());
  }
  return nullptr;
}

// The semantic walk over the deepest trees the parser builds fits a 512 KiB thread stack.
TEST(Driver, DeepTreesFitA512KiBStack) {
  std::vector<std::string> queries = deep_queries();
  std::vector<CypherQuery> trees;
  for (std::size_t i = 0; i + 1 < queries.size(); ++i) {
    Result<CypherQuery> tree = parse(queries[i]);
    ASSERT_TRUE(tree) << tree.error().message;
    trees.push_back(std::move(tree).value());
  }
  DeepWalk walk{&trees, {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, walk_deep_trees, &walk), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  ASSERT_EQ(walk.messages.size(), 5u);
  std::size_t titel = kMaxExpressionDepth - 10;
  EXPECT_EQ(walk.messages[0],
            Messages(titel, "Unknown property 'titel' on variable 'n' with label :Person"));
  EXPECT_EQ(walk.messages[1], Messages{unbound("q")});
  EXPECT_EQ(walk.messages[2], Messages{unbound("q")});
  EXPECT_EQ(walk.messages[3], Messages{unbound("q")});  // the body of CALL { } sees no q
  EXPECT_EQ(walk.messages[4], Messages{unbound("q")});
}

// The same queries, parse included, on the pool's worker threads; the over-deep one is refused.
TEST(Driver, DeepQueriesInABatch) {
  std::vector<std::string> queries;
  for (int copy = 0; copy < 16; ++copy)
    for (const std::string& query : deep_queries()) queries.push_back(query);
  Tessark tessark(movie_schema());
  MapResult<ValidationResult> batch = tessark.validate_batch(queries);
  ASSERT_FALSE(batch.failure);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    bool too_deep = i % 6 == 5;
    EXPECT_EQ(batch.values[i].syntax_errors.size(), too_deep ? 1u : 0u) << i;
    EXPECT_EQ(batch.values[i].semantic_errors.empty(), too_deep) << i;
  }
}

// A mixed corpus: valid queries, schema errors, unbound variables and syntax errors.
std::vector<std::string> mixed_queries(std::size_t count) {
  const std::vector<std::string> kinds = {
      "MATCH (p:Person) RETURN p.name",
      "MATCH (p:Persn) RETURN q",
      "MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN p",
      "MATCH (n RETURN n",
      "MATCH (p:Person)-[r:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN r.rol",
      "",
      "MATCH (n:Person) WITH n AS m WHERE m.age > 3 RETURN m.titel ORDER BY m.name",
      "UNWIND [1,2,3] AS x RETURN [y IN range(1, x) WHERE y > 1 | y * 2]",
  };
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < count; ++i)
    queries.push_back(kinds[i % kinds.size()] + (i % 3 == 0 ? " LIMIT " + std::to_string(i) : ""));
  return queries;
}

TEST(Driver, BatchEqualsSingleCalls) {
  Tessark tessark(movie_schema());
  for (std::size_t count : std::vector<std::size_t>{0, 1, 7, 10000}) {
    std::vector<std::string> queries = mixed_queries(count);
    MapResult<ValidationResult> batch = tessark.validate_batch(queries);
    ASSERT_FALSE(batch.failure);
    ASSERT_EQ(batch.values.size(), count);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(batch.values[i], tessark.validate(queries[i])) << i << ": " << queries[i];
  }
}

// Trees built on some threads and freed on others: their blocks go to the freeing thread's
// cache (or the heap when it is full), and every thread's cache is emptied when it ends. Under
// the sanitizers this shows no race, no leak and no use of a freed block.
TEST(Driver, TreesFreedOnAnotherThreadThanTheirs) {
  const Tessark tessark(movie_schema());
  const std::vector<std::string> queries = mixed_queries(64);
  std::vector<std::vector<CypherQuery>> built(4);
  std::vector<std::thread> builders;
  for (std::size_t t = 0; t < built.size(); ++t) {
    builders.emplace_back([&, t] {
      for (const std::string& query : queries)
        if (Result<CypherQuery> tree = parse(query + std::string(t * 40, ' '))) built[t].push_back(*tree);
    });
  }
  for (std::thread& thread : builders) thread.join();
  std::vector<std::thread> freers;
  for (std::size_t t = 0; t < built.size(); ++t) {
    freers.emplace_back([&, t] {
      std::vector<CypherQuery> mine = std::move(built[(t + 1) % built.size()]);
      const std::vector<std::string> names = {"Movie", "Person", "Persn"};  // the labels written
      for (const CypherQuery& tree : mine)  // read here, on another thread than the builder's
        for (const std::string& label : collect_query_names(tree).labels)
          EXPECT_NE(std::find(names.begin(), names.end(), label), names.end()) << label;
      mine.clear();  // freed here, not on the thread that built them
      for (const std::string& query : queries) (void)tessark.validate(query);  // reuses blocks
    });
  }
  for (std::thread& thread : freers) thread.join();
}

}  // namespace
}  // namespace tessark
