// Queries that fit examples/movies.json.
MATCH (p:Person {name: 'Keanu Reeves'})-[:ACTED_IN]->(m:Movie)
RETURN m.title, m.released
ORDER BY m.released DESC;

MATCH (m:Movie)-[:IN_GENRE]->(g:Genre)
WHERE m.tagline CONTAINS ';'          /* a semicolon inside a string is no separator */
RETURN g.name, count(m) AS movies;

MATCH (a:Person)-[k:KNOWS]->(b:Person)
WHERE k.since > 2000
WITH a, b
RETURN a.name, b.name;

CREATE (m:Movie {title: "The Matrix; Reloaded", released: 2003})
RETURN m
;

MATCH (p:Person)
WHERE EXISTS { MATCH (p)-[:ACTED_IN]->(m:Movie) WHERE m.released > 2000 }
  AND NOT (p)-[:DIRECTED]->(:Movie)
RETURN p.name,
       COUNT { (p)-[:KNOWS]->(:Person) } AS friends,
       COLLECT { MATCH (p)-[:ACTED_IN]->(m:Movie) RETURN m.title } AS titles,
       [(p)-[:ACTED_IN]->(m:Movie) WHERE m.released < 1990 | m.title] AS early
