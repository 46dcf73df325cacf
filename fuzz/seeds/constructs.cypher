MATCH (n:A|B&!C:%)-[:R|:S]->(m:(D|E)) WHERE n:A|B AND m:!(C&D) RETURN [x IN m.l WHERE x:A | x]
MATCH (p:Person) RETURN p {.name, .*, movies: [(p)-[:ACTED_IN]->(m:Movie) | m {.title}], p}
RETURN 'a' || 'b' || [1] + [2], x IS :: INTEGER, y IS NOT :: LIST<STRING NOT NULL> | NULL, z :: ZONED DATETIME
RETURN v IS TYPED ANY<INTEGER | FLOAT>, w :: TIMESTAMP WITHOUT TIME ZONE, u :: ANY PROPERTY VALUE NOT NULL
EXPLAIN LOAD CSV WITH HEADERS FROM 'file:///people.csv' AS row FIELDTERMINATOR ';' MERGE (p:Person {name: row.name}) RETURN count(*)
PROFILE MATCH (n:L) USING INDEX n:L(p) USING TEXT INDEX SEEK n:L(a, b) USING JOIN ON n USING SCAN n:L WHERE n.p = 1 RETURN n
MATCH p = (a)-->(b) FOREACH (n IN nodes(p) | SET n.seen = true FOREACH (m IN [n] | MERGE (m)-[:R]->(:S {k: m.k})))
UNWIND range(1, 10) AS i CALL (i) { CREATE (:N {v: i}) } IN TRANSACTIONS OF 5 ROWS ON ERROR CONTINUE
CALL { MATCH (a) RETURN a UNION MATCH (b) RETURN b AS a } CALL (*) { WITH a RETURN a.x AS x } RETURN a, x
MATCH (n) WHERE EXISTS { MATCH (n)-->(m) WHERE m.x RETURN m } AND COUNT { (n)--() } > 1 AND (n)-[:R]->(:L) RETURN COLLECT { MATCH (n)-->(o) RETURN o.y }
MATCH p = shortestPath((a:A)-[:R*..5]-(b:B)) RETURN reduce(acc = 0, x IN nodes(p) | acc + x.w), allShortestPaths((a)-[*]-(b))
MATCH (count:Order)-[:CONTAINS]->(m {end: 1}) RETURN count.match AS exists, count(*) AS count ORDER BY count DESC
MATCH (n:A|) SET n:A|B REMOVE n:!A RETURN p {.}, x :: INTEGR, a ||| b, n:(A
