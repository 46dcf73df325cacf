// Tree builder, expression level: the precedence chain, postfix operators, atoms, literals,
// map literals and property expressions. Chains of operators are folded to the left in loops,
// so a long chain costs no recursion here (see the depth note in ast.hpp).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "number_text.hpp"
#include "parser/builder.hpp"
#include "parser/builder_text.hpp"

// Nested brackets recurse through build_expression, build_atom and build_literal once per
// level. Those dispatchers stay small because every alternative is built by a function of its
// own that is not inlined into them (inlined, their locals would all share the dispatcher's
// frame, some kilobytes per nesting level).
#define NOINLINE [[gnu::noinline]]

namespace tessark {
namespace {

using namespace builder_text;

template <typename Node>
Expr binary(Expr left, Expr right) {
  return Node{box<Expr>(std::move(left)), box<Expr>(std::move(right))};
}

template <typename Node>
Expr unary(Expr operand) {
  return Node{box<Expr>(std::move(operand))};
}

// a OR b OR c: operands between keyword matches, folded to the left.
template <typename Node>
NOINLINE Result<Expr> build_boolean_chain(Match chain, Rule keyword, std::string_view empty_message) {
  std::optional<Expr> result;
  for (Match m : chain.inner()) {
    if (m.rule() == keyword) continue;
    TRY_ASSIGN(Expr operand, build_expression(m));
    result = result ? binary<Node>(std::move(*result), std::move(operand)) : std::move(operand);
  }
  if (!result) return fail(empty_message);
  return std::move(*result);
}

NOINLINE Result<Expr> build_not_expr(Match not_expr) {
  std::size_t nots = 0;
  std::optional<Match> comparison;
  for (Match m : not_expr.inner()) {
    if (m.rule() == Rule::not_kw) ++nots;
    if (m.rule() == Rule::comparison_expr && !comparison) comparison = m;
  }
  if (!comparison) return fail("NOT missing comparison_expr");
  if (nots == 0) return build_expression(*comparison);
  TRY_ASSIGN(Expr result, build_expression(*comparison));
  for (std::size_t i = 0; i < nots; ++i) result = unary<Not>(std::move(result));
  return result;
}

// The arithmetic levels; `combine` maps the operator character written before an operand to
// the node joining it to the operands before it.
template <typename Combine>
NOINLINE Result<Expr> build_arithmetic_chain(Match chain, std::string_view empty_message,
                                    Combine combine) {
  std::string_view text = chain.text();
  std::optional<Expr> result;
  std::size_t previous_end = 0;
  for (Match m : chain.inner()) {
    TRY_ASSIGN(Expr operand, build_expression(m));
    if (!result) {
      result = std::move(operand);
    } else {
      std::size_t pos = skip_trivia(text, previous_end);
      char op = pos < text.size() ? text[pos] : '\0';
      result = combine(op, std::move(*result), std::move(operand));
    }
    previous_end = end_in(chain, m);
  }
  if (!result) return fail(empty_message);
  return std::move(*result);
}

NOINLINE Result<Expr> negate(Result<Expr> operand) {
  if (!operand) return operand;
  return unary<Negate>(std::move(operand).value());
}

NOINLINE Result<Expr> build_unary_expr(Match unary_expr) {
  for (Match m : unary_expr.inner()) {
    if (m.rule() != Rule::postfix_expr) continue;
    if (unary_expr.text().starts_with('-')) return negate(build_postfix_expr(m));
    return build_postfix_expr(m);
  }
  return fail("Unary missing postfix");
}

// The operator words in upper case, joined by single blanks; whitespace and comments between
// and after them are dropped ("is /* c */ not\nnull " gives "IS NOT NULL").
std::string normalized_operator(std::string_view text) {
  std::string out;
  std::size_t pos = skip_trivia(text, 0);
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && skip_trivia(text, end) == end) ++end;
    if (!out.empty()) out += ' ';
    out += upper(text.substr(pos, end - pos));
    pos = skip_trivia(text, end);
  }
  return out;
}

// ---- Atoms ----

// Variable, list and predicate of a filter_expression, as used by comprehensions and
// quantifiers.
struct Filter {
  Name variable;
  Expr list = NullLiteral{};
  Box<Expr> predicate;
};

NOINLINE Result<bool> read_filter(Match filter, Filter& out) {
  for (Match m : filter.inner()) {
    if (m.rule() == Rule::id_in_coll) {
      std::vector<Match> parts = m.inner_list();
      if (!parts.empty()) out.variable = name_of(parts[0]);
      if (parts.size() > 1) {
        TRY_ASSIGN(out.list, build_expression(parts[1]));
      }
    } else if (m.rule() == Rule::expression) {
      TRY_ASSIGN(Expr predicate, build_expression(m));
      out.predicate = box<Expr>(std::move(predicate));
    }
  }
  return true;
}

NOINLINE Result<Expr> build_list_comprehension(Match comprehension) {
  Filter filter;
  Box<Expr> projection;
  for (Match m : comprehension.inner()) {
    if (m.rule() == Rule::filter_expression) {
      filter = Filter{};
      TRY_ASSIGN(bool done, read_filter(m, filter));
      (void)done;
    } else if (m.rule() == Rule::expression) {
      TRY_ASSIGN(Expr built, build_expression(m));
      projection = box<Expr>(std::move(built));
    }
  }
  return Expr(ListComprehension{std::move(filter.variable), box<Expr>(std::move(filter.list)),
                                std::move(filter.predicate), std::move(projection)});
}

NOINLINE Result<Expr> build_quantifier(Match quantifier) {
  Filter filter;
  for (Match m : quantifier.inner()) {
    if (m.rule() != Rule::filter_expression) continue;
    filter = Filter{};
    TRY_ASSIGN(bool done, read_filter(m, filter));
    (void)done;
  }
  std::string_view text = quantifier.text();
  std::size_t pos = skip_trivia(text, 0);
  auto make = [&filter]<typename Node>() -> Expr {
    return Node{std::move(filter.variable), box<Expr>(std::move(filter.list)),
                std::move(filter.predicate)};
  };
  if (word_at(text, pos, "ALL")) return make.template operator()<QuantifierAll>();
  if (word_at(text, pos, "ANY")) return make.template operator()<QuantifierAny>();
  if (word_at(text, pos, "NONE")) return make.template operator()<QuantifierNone>();
  return make.template operator()<QuantifierSingle>();
}

// The accumulator and its start, then the variable and its list, then the step.
NOINLINE Result<Expr> build_reduce(Match reduce) {
  std::vector<Match> parts = reduce.inner_list();
  if (parts.size() != 4) return fail("Malformed reduce: ", reduce);
  Reduce built;
  built.accumulator = name_of(parts[0]);
  TRY_ASSIGN(Expr initial, build_expression(parts[1]));
  built.initial = box<Expr>(std::move(initial));
  std::vector<Match> in_list = parts[2].inner_list();
  if (in_list.size() != 2) return fail("Malformed reduce: ", reduce);
  built.variable = name_of(in_list[0]);
  TRY_ASSIGN(Expr list, build_expression(in_list[1]));
  built.list = box<Expr>(std::move(list));
  TRY_ASSIGN(Expr step, build_expression(parts[3]));
  built.expression = box<Expr>(std::move(step));
  return Expr(std::move(built));
}

// The variable, then each item: key: value, .key, .* (no inner match) or a variable.
NOINLINE Result<Expr> build_map_projection(Match projection) {
  std::vector<Match> parts = projection.inner_list();
  if (parts.empty()) return fail("Map projection missing its variable");
  MapProjection built{name_of(parts[0]), {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::vector<Match> item = parts[i].inner_list();
    MapProjectionItem& out = built.items.emplace_back();
    if (item.empty()) continue;  // .*
    out.name = name_of(item[0]);
    if (item[0].rule() == Rule::variable) {
      out.kind = MapProjectionItem::Kind::Variable;
    } else if (item.size() == 1) {
      out.kind = MapProjectionItem::Kind::Property;
    } else {
      out.kind = MapProjectionItem::Kind::Entry;
      TRY_ASSIGN(Expr value, build_expression(item[1]));
      out.value = box<Expr>(std::move(value));
    }
  }
  return Expr(std::move(built));
}

NOINLINE Result<Expr> build_function_call(Match call) {
  const auto parts = call.inner();
  if (parts.empty()) return fail("Function missing name");
  const Match name = *parts.begin();
  auto arguments = parts.begin();
  ++arguments;
  FunctionCall built;
  built.name = name.text();
  // DISTINCT stands after "(" and before the first argument.
  std::string_view text = call.text();
  std::size_t pos = skip_trivia(text, end_in(call, name));
  if (pos < text.size() && text[pos] == '(') {
    std::size_t limit = text.size();
    for (auto it = arguments; it != parts.end(); ++it) {
      if ((*it).rule() == Rule::expression) {
        limit = start_in(call, *it);
        break;
      }
    }
    built.distinct = keyword_after(text, pos + 1, "DISTINCT", limit);
  }
  for (auto it = arguments; it != parts.end(); ++it) {
    if ((*it).rule() != Rule::expression) continue;
    TRY_ASSIGN(Expr argument, build_expression(*it));
    built.arguments.push_back(std::move(argument));
  }
  return Expr(std::move(built));
}

// CASE [subject] (WHEN condition THEN result)+ [ELSE value] END: every part is an expression
// match; the subject is the one starting right after CASE, the else value the last one when
// ELSE stands in front of it.
NOINLINE Result<Expr> build_case(Match case_expression) {
  std::vector<Match> parts;
  for (Match m : case_expression.inner()) {
    if (m.rule() == Rule::expression) parts.push_back(m);
  }
  std::string_view text = case_expression.text();
  std::size_t after_case = skip_trivia(text, past_keyword(text, "CASE"));
  bool has_subject = !parts.empty() && start_in(case_expression, parts[0]) == after_case;
  std::size_t first_pair = has_subject ? 1 : 0;
  bool has_else = false;
  if (parts.size() >= first_pair + 2) {
    Match last = parts.back();
    Match before = parts[parts.size() - 2];
    has_else = keyword_after(text, end_in(case_expression, before), "ELSE",
                             start_in(case_expression, last));
  }
  std::size_t pairs_end = parts.size() - (has_else ? 1 : 0);

  Case built;
  if (has_subject) {
    TRY_ASSIGN(Expr subject, build_expression(parts[0]));
    built.subject = box<Expr>(std::move(subject));
  }
  for (std::size_t i = first_pair; i + 1 < pairs_end; i += 2) {
    TRY_ASSIGN(Expr condition, build_expression(parts[i]));
    TRY_ASSIGN(Expr result, build_expression(parts[i + 1]));
    built.alternatives.push_back(CaseAlternative{std::move(condition), std::move(result)});
  }
  if (has_else) {
    TRY_ASSIGN(Expr else_expression, build_expression(parts.back()));
    built.else_expression = box<Expr>(std::move(else_expression));
  }
  return Expr(std::move(built));
}

// A query body. Kept apart so that the query's temporaries take stack only on this path.
NOINLINE Result<Box<ExistsSubquery>> build_query_body(Match regular_query) {
  TRY_ASSIGN(RegularQuery query, build_regular_query(regular_query));
  Box<ExistsSubquery> body = box(ExistsSubquery{});
  body->value = std::move(query);
  return body;
}

// A pattern body: `holder`'s pattern (or its pattern_predicate, or `holder` itself when it is
// one) and its optional where_clause.
Pattern one_part(PatternPart part) {
  Pattern pattern;
  pattern.parts.push_back(std::move(part));
  return pattern;
}

NOINLINE Result<Box<ExistsSubquery>> build_pattern_body(Match holder) {
  Box<ExistsSubquery> body = box(ExistsSubquery{});
  if (holder.rule() == Rule::pattern_predicate) {
    TRY_ASSIGN(PatternPart part, build_pattern_part(holder));
    body->value = one_part(std::move(part));
    return body;
  }
  bool found = false;
  for (Match m : holder.inner()) {
    if (m.rule() == Rule::pattern) {
      TRY_ASSIGN(body->value, build_pattern(m));
      found = true;
    } else if (m.rule() == Rule::pattern_predicate) {
      TRY_ASSIGN(PatternPart part, build_pattern_part(holder));
      body->value = one_part(std::move(part));
      found = true;
    } else if (m.rule() == Rule::where_clause) {
      std::optional<Match> condition = first_inner(m);
      if (!condition) return fail("WHERE missing expr");
      TRY_ASSIGN(Expr where, build_expression(*condition));
      body->where_clause = box<Expr>(std::move(where));
    }
  }
  if (!found) return fail("Subquery missing its body: ", holder);
  return body;
}

// The body of a subquery expression, pattern predicate or pattern comprehension: a
// regular_query, or a pattern with an optional where_clause (looked for inside a subquery_body).
Result<Box<ExistsSubquery>> build_subquery_body(Match holder) {
  for (Match m : holder.inner()) {
    if (m.rule() == Rule::regular_query) return build_query_body(m);
    if (m.rule() == Rule::subquery_body) {
      std::optional<Match> first = first_inner(m);
      if (first && first->rule() == Rule::regular_query) return build_query_body(*first);
      return build_pattern_body(m);
    }
  }
  return build_pattern_body(holder);
}

NOINLINE Result<Expr> build_subquery(Match subquery) {
  TRY_ASSIGN(Box<ExistsSubquery> body, build_subquery_body(subquery));
  switch (subquery.rule()) {
    case Rule::count_subquery: return Expr(CountSubquery{std::move(body)});
    case Rule::collect_subquery: return Expr(CollectSubquery{std::move(body)});
    case Rule::pattern_predicate: return Expr(Exists{std::move(body), true});
    default: return Expr(Exists{std::move(body)});
  }
}

NOINLINE Result<Expr> build_pattern_comprehension(Match comprehension) {
  TRY_ASSIGN(Box<ExistsSubquery> body, build_subquery_body(comprehension));
  std::optional<Match> projection;
  for (Match m : comprehension.inner()) {
    if (m.rule() == Rule::expression) projection = m;
  }
  if (!projection) return fail("Pattern comprehension missing projection");
  TRY_ASSIGN(Expr built, build_expression(*projection));
  return Expr(PatternComprehension{std::move(body), box<Expr>(std::move(built))});
}

NOINLINE Result<Expr> build_list_literal(Match list_literal) {
  ListLiteral list;
  for (Match m : list_literal.inner()) {
    if (m.rule() != Rule::expression) continue;
    TRY_ASSIGN(Expr element, build_expression(m));
    list.elements.push_back(std::move(element));
  }
  return Expr(std::move(list));
}

// Digits of `base` with an optional sign; nullopt when invalid or out of range.
std::optional<std::int64_t> read_integer(std::string_view digits, int base) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void append_utf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code point written as `digits` hexadecimal digits at `pos` of `text`, if they are there.
std::optional<char32_t> hex_at(std::string_view text, std::size_t pos, std::size_t digits) {
  if (pos > text.size() || text.size() - pos < digits) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data() + pos, text.data() + pos + digits, value, 16);
  if (error != std::errc() || end != text.data() + pos + digits) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The value of a string literal's text between its quotes: escapes resolved. A \u pair of
// surrogates gives the one character it encodes; a lone surrogate or a code point beyond
// U+10FFFF gives U+FFFD. A backslash the grammar lets through unresolved stays as written.
std::string unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t backslash = body.find('\\', pos);
    out.append(body.substr(pos, backslash - pos));
    if (backslash == std::string_view::npos || backslash + 1 == body.size()) {
      if (backslash != std::string_view::npos) out += '\\';
      break;
    }
    const char code = body[backslash + 1];
    pos = backslash + 2;
    switch (code) {
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case '\\': case '\'': case '"': out += code; continue;
      default: break;
    }
    const std::size_t digits = code == 'u' ? 4 : code == 'U' ? 8 : 0;
    std::optional<char32_t> point = digits ? hex_at(body, pos, digits) : std::nullopt;
    if (!point) {
      out += '\\';
      out += code;
      continue;
    }
    pos += digits;
    if (code == 'u' && *point >= 0xD800 && *point <= 0xDBFF && body.compare(pos, 2, "\\u") == 0) {
      std::optional<char32_t> low = hex_at(body, pos + 2, 4);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        point = 0x10000 + ((*point - 0xD800) << 10) + (*low - 0xDC00);
        pos += 6;
      }
    }
    append_utf8(out, *point);
  }
  return out;
}

}  // namespace

std::int64_t read_integer_literal(std::string_view text) {
  std::optional<std::int64_t> value;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    value = read_integer(text.substr(2), 16);
  } else if (text.size() >= 2 && text[0] == '0' && text[1] == 'o') {
    value = read_integer(text.substr(2), 8);
  } else {
    value = read_integer(text, 10);
  }
  return value.value_or(0);
}

double read_float_literal(std::string_view text) { return read_decimal(text).value_or(0.0); }

// ---- Expressions ----

namespace {

// The grammar records every precedence level even around a single operand (x alone is eleven
// levels above its atom). A level holding one operand and no operator builds exactly what its
// operand builds, so descend through such levels in a loop: each nesting of brackets then costs
// a few stack frames instead of a dozen.
Match skip_single_operand_levels(Match match) {
  for (;;) {
    auto inner = match.inner();
    if (inner.empty()) return match;
    Match only = *inner.begin();
    if (++inner.begin() != inner.end()) return match;
    switch (match.rule()) {
      case Rule::expression:
      case Rule::comparison_expr:
      case Rule::add_sub_expr:
      case Rule::mul_div_expr:
      case Rule::mod_expr:
      case Rule::power_expr: break;
      case Rule::or_expr:
        if (only.rule() == Rule::or_kw) return match;
        break;
      case Rule::xor_expr:
        if (only.rule() == Rule::xor_kw) return match;
        break;
      case Rule::and_expr:
        if (only.rule() == Rule::and_kw) return match;
        break;
      case Rule::not_expr:
        if (only.rule() != Rule::comparison_expr) return match;
        break;
      case Rule::unary_expr:
        if (only.rule() != Rule::postfix_expr || match.text().starts_with('-')) return match;
        break;
      case Rule::postfix_expr:
        if (only.rule() != Rule::atom) return match;
        break;
      default: return match;
    }
    match = only;
  }
}

}  // namespace

Result<Expr> build_expression(Match expression) {
  expression = skip_single_operand_levels(expression);
  switch (expression.rule()) {
    case Rule::expression: {
      std::optional<Match> first = first_inner(expression);
      if (!first) return fail("Empty expression");
      return build_expression(*first);
    }
    case Rule::or_expr: return build_boolean_chain<Or>(expression, Rule::or_kw, "Empty or_expr");
    case Rule::xor_expr:
      return build_boolean_chain<Xor>(expression, Rule::xor_kw, "Empty xor_expr");
    case Rule::and_expr:
      return build_boolean_chain<And>(expression, Rule::and_kw, "Empty and_expr");
    case Rule::not_expr: return build_not_expr(expression);
    case Rule::comparison_expr: return build_comparison_expr(expression);
    case Rule::add_sub_expr:
      return build_arithmetic_chain(expression, "Empty add_sub_expr", [](char op, Expr l, Expr r) {
        if (op == '|') return binary<Concatenate>(std::move(l), std::move(r));
        return op == '-' ? binary<Subtract>(std::move(l), std::move(r))
                         : binary<Add>(std::move(l), std::move(r));
      });
    case Rule::mul_div_expr:
      return build_arithmetic_chain(expression, "Empty mul_div_expr", [](char op, Expr l, Expr r) {
        return op == '/' ? binary<Divide>(std::move(l), std::move(r))
                         : binary<Multiply>(std::move(l), std::move(r));
      });
    case Rule::mod_expr:
      return build_arithmetic_chain(expression, "Empty mod_expr", [](char, Expr l, Expr r) {
        return binary<Modulo>(std::move(l), std::move(r));
      });
    case Rule::power_expr:
      return build_arithmetic_chain(expression, "Empty power_expr", [](char, Expr l, Expr r) {
        return binary<Power>(std::move(l), std::move(r));
      });
    case Rule::unary_expr: return build_unary_expr(expression);
    case Rule::postfix_expr: return build_postfix_expr(expression);
    case Rule::atom: return build_atom(expression);
    default: return fail("Unexpected rule in expression: ", expression);
  }
}

namespace {

// The type as IsType keeps it: normalized_operator's words, then no blank inside <> and one
// on each side of a bar.
std::string normalized_type(std::string_view text) {
  const std::string words = normalized_operator(text);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const char c = words[i];
    if (c != '<' && c != '>' && c != '|') {
      if (c != ' ' || (!out.empty() && out.back() != '<' && out.back() != ' ')) out += c;
      continue;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += c == '|' ? " | " : std::string(1, c);
    if (c != '>' && i + 1 < words.size() && words[i + 1] == ' ') ++i;
  }
  return out;
}

// `operand` with a type_predicate applied: NOT before the type marker negates.
NOINLINE Result<Expr> apply_type_predicate(Expr operand, Match predicate) {
  std::optional<Match> type = first_inner(predicate);
  if (!type) return fail("Type predicate missing its type");
  const std::string marker = normalized_operator(predicate.text().substr(0, start_in(predicate, *type)));
  IsType built{box<Expr>(std::move(operand)), Arena::current()->keep(normalized_type(type->text())),
               marker.starts_with("IS NOT")};
  return Expr(std::move(built));
}

// `left op right` for the comparison operator `op` (as normalized_operator gives it).
NOINLINE Result<Expr> apply_comparison(const std::string& op, Expr left, Expr right) {
  if (op == "=") return binary<Equal>(std::move(left), std::move(right));
  if (op == "<") return binary<LessThan>(std::move(left), std::move(right));
  if (op == ">") return binary<GreaterThan>(std::move(left), std::move(right));
  if (op == "<>") return binary<NotEqual>(std::move(left), std::move(right));
  if (op == "<=") return binary<LessThanOrEqual>(std::move(left), std::move(right));
  if (op == ">=") return binary<GreaterThanOrEqual>(std::move(left), std::move(right));
  if (op == "=~") return binary<RegexMatch>(std::move(left), std::move(right));
  if (op == "IN") return binary<In>(std::move(left), std::move(right));
  if (op.size() >= 6 && op.starts_with("STARTS")) {
    return binary<StartsWith>(std::move(left), std::move(right));
  }
  if (op.size() >= 4 && op.starts_with("ENDS")) {
    return binary<EndsWith>(std::move(left), std::move(right));
  }
  if (op == "CONTAINS") return binary<Contains>(std::move(left), std::move(right));
  return fail("Unknown comparison op: " + op);
}

}  // namespace

NOINLINE Result<Expr> build_comparison_expr(Match comparison_expr) {
  auto parts = comparison_expr.inner();
  if (parts.empty()) return fail("Empty comparison_expr");
  auto part = parts.begin();
  TRY_ASSIGN(Expr result, build_expression(*part));
  // Operators in order: IS NULL and IS NOT NULL apply to what stands before them, every other
  // operator takes the operand after it. A missing operand or another rule ends the chain.
  for (++part; part != parts.end(); ++part) {
    if ((*part).rule() == Rule::type_predicate) {
      TRY_ASSIGN(result, apply_type_predicate(std::move(result), *part));
      continue;
    }
    if ((*part).rule() != Rule::comparison_op) break;
    const std::string op = normalized_operator((*part).text());
    if (op == "IS NULL" || op == "IS NOT NULL") {
      result = op == "IS NULL" ? unary<IsNull>(std::move(result))
                               : unary<IsNotNull>(std::move(result));
      continue;
    }
    if (++part == parts.end()) break;
    TRY_ASSIGN(Expr right, build_expression(*part));
    TRY_ASSIGN(result, apply_comparison(op, std::move(result), std::move(right)));
  }
  return result;
}

namespace {

// `base` with one postfix operator applied.
NOINLINE Result<Expr> apply_postfix_op(Expr base, Match postfix_op) {
  std::optional<Match> op = first_inner(postfix_op);
  if (!op) return fail("Empty postfix_op");
  switch (op->rule()) {
    case Rule::property_lookup: {
      std::optional<Match> key = first_inner(*op);
      if (!key) return fail("Property lookup missing key");
      return Expr(PropertyAccess{box<Expr>(std::move(base)), name_of(*key)});
    }
    case Rule::subscript_op: {
      std::optional<Match> index = first_inner(*op);
      if (!index) return fail("Subscript missing index");
      TRY_ASSIGN(Expr built, build_expression(*index));
      return Expr(Subscript{box<Expr>(std::move(base)), box<Expr>(std::move(built))});
    }
    case Rule::list_slice_op: {
      // A bound is `from` when no ".." stands between "[" and it, `to` otherwise.
      std::string_view text = op->text();
      std::size_t after_bracket = skip_trivia(text, 1);
      Box<Expr> from;
      Box<Expr> to;
      for (Match bound : op->inner()) {
        if (bound.rule() != Rule::expression) continue;
        TRY_ASSIGN(Expr built, build_expression(bound));
        bool is_from = !from && !to && start_in(*op, bound) == after_bracket &&
                       text.compare(after_bracket, 2, "..") != 0;
        (is_from ? from : to) = box<Expr>(std::move(built));
      }
      return Expr(Slice{box<Expr>(std::move(base)), std::move(from), std::move(to)});
    }
    case Rule::label_predicate: {
      HasLabels built{box<Expr>(std::move(base)), {}, std::nullopt};
      for (Match labels : op->inner()) {
        TRY_ASSIGN(NodeLabels written, build_node_labels(labels));
        built.labels = std::move(written.names);
        built.expression = std::move(written.expression);
      }
      return Expr(std::move(built));
    }
    default: return base;
  }
}

}  // namespace

NOINLINE Result<Expr> build_postfix_expr(Match postfix_expr) {
  auto parts = postfix_expr.inner();
  if (parts.empty()) return fail("Postfix missing atom");
  auto part = parts.begin();
  TRY_ASSIGN(Expr result, build_atom(*part));
  for (++part; part != parts.end(); ++part) {
    if ((*part).rule() != Rule::postfix_op) continue;
    TRY_ASSIGN(result, apply_postfix_op(std::move(result), *part));
  }
  return result;
}

NOINLINE Result<Expr> build_atom(Match atom) {
  std::optional<Match> inner = first_inner(atom);
  if (!inner) return fail("Empty atom");
  switch (inner->rule()) {
    case Rule::parenthesized_expr: {
      std::optional<Match> expression = first_inner(*inner);
      if (!expression) return fail("Empty paren expr");
      return build_expression(*expression);
    }
    case Rule::count_star: return Expr(CountStar{});
    case Rule::function_invocation: return build_function_call(*inner);
    case Rule::case_expression: return build_case(*inner);
    case Rule::list_comprehension: return build_list_comprehension(*inner);
    case Rule::quantifier_expression: return build_quantifier(*inner);
    case Rule::reduce_expression: return build_reduce(*inner);
    case Rule::exists_subquery:
    case Rule::count_subquery:
    case Rule::collect_subquery:
    case Rule::pattern_predicate: return build_subquery(*inner);
    case Rule::pattern_comprehension: return build_pattern_comprehension(*inner);
    case Rule::literal: return build_literal(*inner);
    case Rule::parameter: {
      std::string_view name = inner->text();
      while (!name.empty() && name.front() == '$') name.remove_prefix(1);
      return Expr(Parameter{name});
    }
    case Rule::map_projection: return build_map_projection(*inner);
    case Rule::variable: return Expr(Variable{name_of(*inner)});
    default: return fail("Unknown atom: ", *inner);
  }
}

std::string_view string_literal_value(std::string_view text) {
  const std::string_view body =
      text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
  if (body.find('\\') == std::string_view::npos) return body;
  return Arena::current()->keep(unescape(body));
}

NOINLINE Result<Expr> build_literal(Match literal) {
  std::optional<Match> inner = first_inner(literal);
  if (!inner) return fail("Empty literal");
  std::string_view text = inner->text();
  switch (inner->rule()) {
    case Rule::integer_literal: return Expr(IntegerLiteral{read_integer_literal(text)});
    case Rule::float_literal: return Expr(FloatLiteral{read_float_literal(text)});
    case Rule::string_literal: return Expr(StringLiteral{string_literal_value(text)});
    case Rule::boolean_literal: return Expr(BooleanLiteral{upper(text) == "TRUE"});
    case Rule::null_literal: return Expr(NullLiteral{});
    case Rule::list_literal: return build_list_literal(*inner);
    case Rule::map_literal: {
      TRY_ASSIGN(PropertyMap entries, build_map_literal(*inner));
      return Expr(MapLiteral{std::move(entries)});
    }
    default: return fail("Unknown literal: ", *inner);
  }
}

// Sorts the entries, written in `map` in order, by their keys' values; of the entries with one
// key, one stays, with the key as first written and the value written last. A stable insertion
// sort while the map is small (always, in practice: no buffer to allocate), a stable merge
// sort past that.
void keep_last_of_each_key(PropertyMap& map) {
  auto less = [](const PropertyEntry& a, const PropertyEntry& b) {
    return a.key.value() < b.key.value();
  };
  if (map.size() <= 16) {
    for (std::size_t i = 1; i < map.size(); ++i) {
      PropertyEntry entry = map[i];
      std::size_t j = i;
      for (; j > 0 && less(entry, map[j - 1]); --j) map[j] = map[j - 1];
      map[j] = entry;
    }
  } else {
    std::stable_sort(map.begin(), map.end(), less);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (kept > 0 && map[kept - 1].key.value() == map[i].key.value()) {
      map[kept - 1].value = map[i].value;
    } else {
      map[kept++] = map[i];
    }
  }
  map.truncate(kept);
}

NOINLINE Result<PropertyMap> build_map_literal(Match map_literal) {
  PropertyMap map;
  for (Match pair : map_literal.inner()) {
    if (pair.rule() != Rule::property_key_value_pair) continue;
    const auto parts = pair.inner();
    if (parts.empty()) return fail("Map missing key");
    auto value_match = parts.begin();
    const Match key = *value_match;
    if (++value_match == parts.end()) return fail("Map missing value");
    TRY_ASSIGN(Expr value, build_expression(*value_match));
    map.push_back(PropertyEntry{name_of(key), std::move(value)});
  }
  keep_last_of_each_key(map);
  return map;
}

Result<PropertyExpr> build_property_expression(Match property_expression) {
  PropertyExpr built;
  for (Match m : property_expression.inner()) {
    if (m.rule() == Rule::variable) {
      built.variable = name_of(m);
    } else if (m.rule() == Rule::property_lookup) {
      std::optional<Match> key = first_inner(m);
      if (!key) return fail("Property lookup missing key");
      built.keys.push_back(name_of(*key));
    }
  }
  return built;
}

}  // namespace tessark
