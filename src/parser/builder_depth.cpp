// Expression depth of built trees, measured with an explicit stack so that a tree of any
// depth can be measured (and rejected by `parse`) without deep recursion.
#include <utility>
#include <vector>

#include "parser/builder.hpp"
#include "parser/walk.hpp"

namespace tessark {
namespace {

struct Pending {
  const Expr* expr;
  std::size_t depth;
};

// Pushes the expressions a ClauseWalk finds, all at one depth.
struct PushAt {
  std::vector<Pending>& stack;
  std::size_t depth;
  void expression(const Expr& expr) { stack.push_back({&expr, depth}); }
};

// Pushes the expressions of a subquery body as children one level below `depth`.
void push_subquery_body(const ExistsSubquery& body, std::size_t depth,
                        std::vector<Pending>& stack) {
  PushAt push{stack, depth + 1};
  ClauseWalk roots(push);
  if (const auto* query = body.as<ExistsSubquery::Query>()) roots.query(*query);
  if (const auto* pattern = body.as<ExistsSubquery::Pattern>()) roots.pattern(*pattern);
  if (body.where_clause) push.expression(*body.where_clause);
}

std::size_t max_depth(std::vector<Pending> stack) {
  std::size_t deepest = 0;
  while (!stack.empty()) {
    Pending top = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, top.depth);
    for_each_subexpression(*top.expr, [&](const Expr& child) {
      stack.push_back({&child, top.depth + 1});
    });
    if (const ExistsSubquery* body = subquery_body(*top.expr)) {
      push_subquery_body(*body, top.depth, stack);
    }
  }
  return deepest;
}

}  // namespace

std::size_t expression_depth(const Expr& expr) { return max_depth({{&expr, 1}}); }

std::size_t query_expression_depth(const CypherQuery& query) {
  std::vector<Pending> stack;
  PushAt push{stack, 1};
  if (const auto* regular = query.as<CypherQuery::Regular>()) {
    ClauseWalk(push).query(*regular);
  } else if (const auto* call = query.as<CypherQuery::StandaloneCall>()) {
    for (const Expr& argument : call->arguments) push.expression(argument);
  }
  return max_depth(std::move(stack));
}

}  // namespace tessark
