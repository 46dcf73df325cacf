// The query grammar, one rule per definition in the order of the rule list, each under its
// grammar line; and the run that applies one rule to a text.
#include "parser/grammar.hpp"

#include <array>
#include <utility>

#include "parser/peg.hpp"

namespace tessark {
namespace grammar {

using namespace peg;  // NOLINT: the grammar reads as combinators

// Every rule is declared up front: the grammar is recursive.
#define TESSARK_RULE(id, name) struct id;
#include "parser/rules.def"
#undef TESSARK_RULE

// Character classes (notation only: not rules, never matches).
using digit = range<'0', '9'>;
using letter_or_digit = choice<range<'a', 'z'>, range<'A', 'Z'>, range<'0', '9'>>;
using hex_digit = choice<range<'0', '9'>, range<'a', 'f'>, range<'A', 'F'>>;
using oct_digit = range<'0', '7'>;
using underscore = plain_lit<"_">;  // "_" (only inside names: never a plain-word expectation)
using word_end = not_at<choice<letter_or_digit, underscore>>;
inline constexpr auto kNameRestBytes = [] {
  std::array<bool, 256> bytes{};
  for (unsigned char c = 0; c < 128; ++c) {
    bytes[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
  }
  return bytes;
}();
inline constexpr auto kNameStartBytes = [] {
  std::array<bool, 256> bytes = kNameRestBytes;
  for (unsigned char c = '0'; c <= '9'; ++c) bytes[c] = false;
  return bytes;
}();
// ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )*, in atomic rules only (as a byte loop)
using name_chars = bytes_run<kNameStartBytes, kNameRestBytes>;

// "WORD"w: the case-insensitive word with WORD_END directly after it (no skip in between), so a
// keyword never takes the first letters of a longer name (RETURNx, distinctName, nullable).
// Tests the one character after the word instead of running a lookahead. A keyword that fails
// is noted as something a user could write there, also inside the atomic keyword rules (or_kw).
template <Text T>
struct kw {
  static constexpr Starts starts() { return ilit<T>::starts(); }
  static bool match(State& s) {
    if (written_at(s)) return true;
    if (s.exact) [[unlikely]] note_expected_text(s, T.view());
    return false;
  }

  // The keyword without the note; keywords record nothing, so only the position is restored.
  static bool written_at(State& s) {
    const std::size_t start = s.pos;
    if (!ilit<T>::match(s)) return false;
    if (s.pos < s.input.size()) {
      const char c = s.input[s.pos];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
        s.pos = start;
        return false;
      }
    }
    return true;
  }
};

// "W1"w ~ "W2"w ~ ...: keywords that only go together (ORDER BY, IS NOT NULL). When one of them
// fails, the whole phrase is noted where it starts: "ORDER n" is read as a misspelt ORDER BY.
template <Text First, Text... Rest>
struct phrase {
  static constexpr std::size_t kSize = First.size + ((Rest.size + 1) + ...);
  static constexpr std::array<char, kSize> kText = [] {
    std::array<char, kSize> text{};
    std::size_t at = 0;
    for (std::string_view word : {First.view(), Rest.view()...}) {
      if (at != 0) text[at++] = ' ';
      for (char c : word) text[at++] = c;
    }
    return text;
  }();

  static constexpr Starts starts() { return ilit<First>::starts(); }
  static bool match(State& s) {
    const std::size_t start = s.pos;
    if (kw<First>::written_at(s) && ((skip_if_non_atomic(s), kw<Rest>::written_at(s)) && ...)) {
      return true;
    }
    s.pos = start;
    if (s.exact) [[unlikely]] note_expected_text(s, std::string_view(kText.data(), kSize));
    return false;
  }
};

// Quote · ( Escape | !( Quote | "\\" ) · ANY_CHAR )* · Quote, where "·" joins without the skip:
// a direct search for the next quote or backslash. Escape is the rule a backslash must start.
template <char Quote, typename Escape>
struct quoted {
  static constexpr Starts starts() { return Starts::byte(Quote); }
  static bool match(State& s) {
    if (s.pos >= s.input.size() || s.input[s.pos] != Quote) return false;
    Rewind rewind{s};
    ++s.pos;
    const char stops[] = {Quote, '\\'};
    for (;;) {
      const std::size_t found = s.input.find_first_of(std::string_view(stops, 2), s.pos);
      if (found == std::string_view::npos) return rewind.undo();
      s.pos = found;
      if (s.input[found] == Quote) {
        ++s.pos;
        return true;
      }
      if (!Escape::match(s)) return rewind.undo();
    }
  }
};

// clang-format off

// ---- Runtime ----

// EOI: end of input
struct EOI : normal<Rule::EOI, end_of_input> {};

// ---- Whitespace and comments ----

// WHITESPACE: " " | "\t" | "\r" | "\n"
// (silent: its literals are never plain-word expectations, nor are COMMENT's)
struct WHITESPACE : silent<choice<plain_lit<" ">, plain_lit<"\t">, plain_lit<"\r">, plain_lit<"\n">>> {};
// COMMENT: ( "//" ~ ( !"\n" ~ ANY_CHAR )* ~ "\n"? ) | ( "/*" ~ ( !"*/" ~ ANY_CHAR )* ~ "*/" )
struct COMMENT : silent<choice<seq<plain_lit<"//">, any_until<"\n">, opt<plain_lit<"\n">>>,
                               seq<plain_lit<"/*">, any_until<"*/">, plain_lit<"*/">>>> {};

// ---- Queries ----

// cypher: START_OF_INPUT ~ ( "EXPLAIN"w | "PROFILE"w )? ~ statement ~ ";"? ~ EOI
struct cypher : normal<Rule::cypher,
    seq<start_of_input, opt<choice<kw<"EXPLAIN">, kw<"PROFILE">>>, statement, opt<lit<";">>, EOI>> {};
// statement: regular_query | standalone_call
struct statement : normal<Rule::statement, choice<regular_query, standalone_call>> {};
// regular_query: single_query ~ union_clause*
struct regular_query : normal<Rule::regular_query, seq<single_query, star<union_clause>>> {};
// union_clause: "UNION"w ~ "ALL"w? ~ single_query
struct union_clause : normal<Rule::union_clause, seq<kw<"UNION">, opt<kw<"ALL">>, single_query>> {};
// single_query: multi_part_query | single_part_query
struct single_query : normal<Rule::single_query, choice<multi_part_query, single_part_query>> {};
// single_part_query: reading_clause+ ~ updating_clause* ~ return_clause?
//                  | updating_clause+ ~ return_clause? | return_clause
struct single_part_query : normal<Rule::single_part_query,
    choice<seq<plus<reading_clause>, star<updating_clause>, opt<return_clause>>,
           seq<plus<updating_clause>, opt<return_clause>>,
           return_clause>> {};
// multi_part_query: ( reading_clause* ~ updating_clause* ~ with_clause )+
//                   ~ reading_clause* ~ updating_clause* ~ return_clause?
struct multi_part_query : normal<Rule::multi_part_query,
    seq<plus<seq<star<reading_clause>, star<updating_clause>, with_clause>>,
        star<reading_clause>, star<updating_clause>, opt<return_clause>>> {};

// ---- Reading clauses ----

// reading_clause: match_clause | unwind_clause | call_subquery | in_query_call | load_csv_clause
// (memoised, as are updating clauses: a query without WITH reads its clauses as a
// multi_part_query first, then again as a single_part_query)
struct reading_clause : memoised<normal<Rule::reading_clause,
    choice<match_clause, unwind_clause, call_subquery, in_query_call, load_csv_clause>>> {};
// match_clause: "OPTIONAL"w? ~ "MATCH"w ~ pattern ~ ( &"USING"w ~ hint )* ~ where_clause?
struct match_clause : normal<Rule::match_clause,
    seq<opt<kw<"OPTIONAL">>, kw<"MATCH">, pattern, star<seq<at<kw<"USING">>, hint>>,
        opt<where_clause>>> {};
// unwind_clause: "UNWIND"w ~ expression ~ "AS"w ~ variable
struct unwind_clause : normal<Rule::unwind_clause, seq<kw<"UNWIND">, expression, kw<"AS">, variable>> {};
// in_query_call: "CALL"w ~ explicit_procedure_invocation ~ ( "YIELD"w ~ yield_items )?
struct in_query_call : normal<Rule::in_query_call,
    seq<kw<"CALL">, explicit_procedure_invocation, opt<seq<kw<"YIELD">, yield_items>>>> {};
// standalone_call: "CALL"w ~ explicit_procedure_invocation ~ ( "YIELD"w ~ yield_items )?
struct standalone_call : normal<Rule::standalone_call,
    seq<kw<"CALL">, explicit_procedure_invocation, opt<seq<kw<"YIELD">, yield_items>>>> {};
// explicit_procedure_invocation: procedure_name ~ "(" ~ ( expression ~ ( "," ~ expression )* )? ~ ")"
struct explicit_procedure_invocation : normal<Rule::explicit_procedure_invocation,
    seq<procedure_name, lit<"(">, opt<seq<expression, star<seq<lit<",">, expression>>>>, lit<")">>> {};
// procedure_name: symbolic_name ~ ( "." ~ symbolic_name )*
struct procedure_name : atomic<Rule::procedure_name, seq<symbolic_name, star<seq<lit<".">, symbolic_name>>>> {};
// yield_items: yield_item ~ ( "," ~ yield_item )*
struct yield_items : normal<Rule::yield_items, seq<yield_item, star<seq<lit<",">, yield_item>>>> {};
// yield_item: ( procedure_result_field ~ "AS"w )? ~ variable
struct yield_item : normal<Rule::yield_item, seq<opt<seq<procedure_result_field, kw<"AS">>>, variable>> {};
// procedure_result_field: symbolic_name
struct procedure_result_field : atomic<Rule::procedure_result_field, symbolic_name> {};

// ---- Updating clauses ----

// updating_clause: create_clause | merge_clause | set_clause | remove_clause | delete_clause
//                | foreach_clause
struct updating_clause : memoised<normal<Rule::updating_clause,
    choice<create_clause, merge_clause, set_clause, remove_clause, delete_clause,
           foreach_clause>>> {};
// create_clause: "CREATE"w ~ pattern
struct create_clause : normal<Rule::create_clause, seq<kw<"CREATE">, pattern>> {};
// merge_clause: "MERGE"w ~ pattern_part ~ on_match_or_create*
struct merge_clause : normal<Rule::merge_clause, seq<kw<"MERGE">, pattern_part, star<on_match_or_create>>> {};
// on_match_or_create: "ON"w ~ ( "MATCH"w ~ set_clause | "CREATE"w ~ set_clause )
struct on_match_or_create : normal<Rule::on_match_or_create,
    seq<kw<"ON">, choice<seq<kw<"MATCH">, set_clause>, seq<kw<"CREATE">, set_clause>>>> {};
// set_clause: "SET"w ~ set_item ~ ( "," ~ set_item )*
struct set_clause : normal<Rule::set_clause, seq<kw<"SET">, set_item, star<seq<lit<",">, set_item>>>> {};
// set_item: property_expression ~ "=" ~ expression | variable ~ "=" ~ expression
//         | variable ~ ( "+=" ~ expression | node_labels )
struct set_item : normal<Rule::set_item,
    choice<seq<property_expression, lit<"=">, expression>,
           seq<variable, lit<"=">, expression>,
           seq<variable, choice<seq<lit<"+=">, expression>, node_labels>>>> {};
// remove_clause: "REMOVE"w ~ remove_item ~ ( "," ~ remove_item )*
struct remove_clause : normal<Rule::remove_clause,
    seq<kw<"REMOVE">, remove_item, star<seq<lit<",">, remove_item>>>> {};
// remove_item: variable ~ node_labels | property_expression
struct remove_item : normal<Rule::remove_item, choice<seq<variable, node_labels>, property_expression>> {};
// delete_clause: "DETACH"w? ~ "DELETE"w ~ expression ~ ( "," ~ expression )*
struct delete_clause : normal<Rule::delete_clause,
    seq<opt<kw<"DETACH">>, kw<"DELETE">, expression, star<seq<lit<",">, expression>>>> {};

// ---- Projections ----

// with_clause: "WITH"w ~ "DISTINCT"w? ~ return_body ~ where_clause?
struct with_clause : normal<Rule::with_clause,
    seq<kw<"WITH">, opt<kw<"DISTINCT">>, return_body, opt<where_clause>>> {};
// return_clause: "RETURN"w ~ "DISTINCT"w? ~ return_body
struct return_clause : normal<Rule::return_clause, seq<kw<"RETURN">, opt<kw<"DISTINCT">>, return_body>> {};
// return_body: return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
struct return_body : normal<Rule::return_body,
    seq<return_items, opt<order_clause>, opt<skip_clause>, opt<limit_clause>>> {};
// return_items: "*" ~ ( "," ~ return_item )* | return_item ~ ( "," ~ return_item )*
struct return_items : normal<Rule::return_items,
    choice<seq<lit<"*">, star<seq<lit<",">, return_item>>>,
           seq<return_item, star<seq<lit<",">, return_item>>>>> {};
// return_item: expression ~ ( "AS"w ~ variable )?
struct return_item : normal<Rule::return_item, seq<expression, opt<seq<kw<"AS">, variable>>>> {};
// order_clause: "ORDER"w ~ "BY"w ~ sort_item ~ ( "," ~ sort_item )*
struct order_clause : normal<Rule::order_clause,
    seq<phrase<"ORDER", "BY">, sort_item, star<seq<lit<",">, sort_item>>>> {};
// sort_item: expression ~ ( "ASCENDING"w | "ASC"w | "DESCENDING"w | "DESC"w )?
struct sort_item : normal<Rule::sort_item,
    seq<expression, opt<choice<kw<"ASCENDING">, kw<"ASC">, kw<"DESCENDING">, kw<"DESC">>>>> {};
// skip_clause: "SKIP"w ~ expression
struct skip_clause : normal<Rule::skip_clause, seq<kw<"SKIP">, expression>> {};
// limit_clause: "LIMIT"w ~ expression
struct limit_clause : normal<Rule::limit_clause, seq<kw<"LIMIT">, expression>> {};
// where_clause: "WHERE"w ~ expression
struct where_clause : normal<Rule::where_clause, seq<kw<"WHERE">, expression>> {};

// ---- Patterns ----

// pattern: pattern_part ~ ( "," ~ pattern_part )*
struct pattern : normal<Rule::pattern, seq<pattern_part, star<seq<lit<",">, pattern_part>>>> {};
// pattern_part: ( variable ~ "=" )? ~ ( shortest_path_pattern | pattern_element )
struct pattern_part : normal<Rule::pattern_part,
    seq<opt<seq<variable, lit<"=">>>, choice<shortest_path_pattern, pattern_element>>> {};
// pattern_element: node_pattern ~ ( relationship_pattern ~ node_pattern )*
struct pattern_element : normal<Rule::pattern_element,
    seq<node_pattern, star<seq<relationship_pattern, node_pattern>>>> {};
// node_pattern: "(" ~ variable? ~ node_labels? ~ properties? ~ ")"
struct node_pattern : normal<Rule::node_pattern,
    seq<lit<"(">, opt<variable>, opt<node_labels>, opt<properties>, lit<")">>> {};
// node_labels: ":" ~ label_term ~ ( label_operator ~ label_term )*
// where label_term is "!" ~ label_term | label_name | &"%" ~ label_wildcard
//                   | &"(" ~ label_group
// and label_operator is !( "|" ~ expression ~ "]" ) ~ "|" ~ ":"? | "&" | ":"
// (a wildcard or group is tried only where its first character stands, so that a missing
// label expects label_name alone; a bar that can close a comprehension, as in
// [x IN l WHERE x:A | x], is the comprehension's and not an alternative label; each "!" and
// each group is one level of nesting)
struct label_term {
  using body = choice<seq<lit<"!">, nested<label_term>>, label_name,
                      seq<at<lit<"%">>, label_wildcard>, seq<at<lit<"(">>, label_group>>;
  // templates, so that the bodies are compiled where used, once every rule is complete
  template <typename Body = body>
  static constexpr Starts starts() {
    return Body::starts();
  }
  template <typename Body = body>
  static bool match(State& s) {
    return Body::match(s);
  }
};
using label_operator = choice<seq<not_at<seq<lit<"|">, expression, lit<"]">>>, lit<"|">, opt<lit<":">>>,
                              lit<"&">, lit<":">>;
using label_terms = seq<label_term, star<seq<label_operator, label_term>>>;
struct node_labels : normal<Rule::node_labels, seq<lit<":">, label_terms>> {};
// label_name: symbolic_name
struct label_name : atomic<Rule::label_name, symbolic_name> {};
// relationship_pattern: left_arrow? ~ ( "-" ~ "[" ~ variable? ~ rel_types? ~ range_literal?
//                       ~ properties? ~ "]" ~ "-" | "--" ) ~ right_arrow?
struct relationship_pattern : normal<Rule::relationship_pattern,
    seq<opt<left_arrow>,
        choice<seq<lit<"-">, lit<"[">, opt<variable>, opt<rel_types>, opt<range_literal>,
                   opt<properties>, lit<"]">, lit<"-">>,
               lit<"--">>,
        opt<right_arrow>>> {};
// left_arrow: "<"
struct left_arrow : normal<Rule::left_arrow, lit<"<">> {};
// right_arrow: ">"
struct right_arrow : normal<Rule::right_arrow, lit<">">> {};
// rel_types: ":" ~ rel_type_name ~ ( "|" ~ ":"? ~ rel_type_name )*
struct rel_types : normal<Rule::rel_types,
    seq<lit<":">, rel_type_name, star<seq<lit<"|">, opt<lit<":">>, rel_type_name>>>> {};
// rel_type_name: symbolic_name
struct rel_type_name : atomic<Rule::rel_type_name, symbolic_name> {};
// range_literal: "*" ~ ( integer_literal ~ ( ".." ~ integer_literal? )? | ".." ~ integer_literal? )?
struct range_literal : normal<Rule::range_literal,
    seq<lit<"*">, opt<choice<seq<integer_literal, opt<seq<lit<"..">, opt<integer_literal>>>>,
                             seq<lit<"..">, opt<integer_literal>>>>>> {};
// properties: map_literal | parameter
struct properties : normal<Rule::properties, choice<map_literal, parameter>> {};

// ---- Expressions: precedence chain, loosest first ----

// expression: or_expr (each expression is one level of nesting; memoised from its second entry
// at a place: most expressions are read once)
struct expression : memoised<normal<Rule::expression, nested<or_expr>>, true> {};
// or_kw: "OR"w
struct or_kw : atomic<Rule::or_kw, kw<"OR">> {};
// xor_kw: "XOR"w
struct xor_kw : atomic<Rule::xor_kw, kw<"XOR">> {};
// and_kw: "AND"w
struct and_kw : atomic<Rule::and_kw, kw<"AND">> {};
// not_kw: "NOT"w
struct not_kw : atomic<Rule::not_kw, kw<"NOT">> {};
// or_expr: xor_expr ~ ( or_kw ~ xor_expr )*
struct or_expr : chain_level<Rule::or_expr, seq<xor_expr, star<seq<or_kw, xor_expr>>>> {};
// xor_expr: and_expr ~ ( xor_kw ~ and_expr )*
struct xor_expr : chain_level<Rule::xor_expr, seq<and_expr, star<seq<xor_kw, and_expr>>>> {};
// and_expr: not_expr ~ ( and_kw ~ not_expr )*
struct and_expr : chain_level<Rule::and_expr, seq<not_expr, star<seq<and_kw, not_expr>>>> {};
// not_expr: not_kw* ~ comparison_expr
struct not_expr : chain_level<Rule::not_expr, seq<star<not_kw>, comparison_expr>> {};
// comparison_expr: add_sub_expr ~ ( &( "IS"w ~ "NOT"w? ~ ( "::" | "TYPED"w ) | "::" ) ~ type_predicate
//                                 | &"IS"w ~ comparison_op | comparison_op ~ add_sub_expr )*
// (IS NULL, IS NOT NULL and the type predicates are postfix: they take no right operand; a
// type predicate is tried only where one starts, so other failures expect no type)
using type_predicate_start = choice<seq<kw<"IS">, opt<kw<"NOT">>, choice<lit<"::">, kw<"TYPED">>>,
                                    lit<"::">>;
struct comparison_expr : chain_level<Rule::comparison_expr,
    seq<add_sub_expr, star<choice<seq<at<type_predicate_start>, type_predicate>,
                                  seq<at<kw<"IS">>, comparison_op>,
                                  seq<comparison_op, add_sub_expr>>>>> {};
// comparison_op: "<=" | ">=" | "<>" | "<" | ">" | "=~" | "=" | "IS"w ~ "NOT"w ~ "NULL"w
//              | "IS"w ~ "NULL"w | "IN"w | "STARTS"w ~ "WITH"w | "ENDS"w ~ "WITH"w | "CONTAINS"w
struct comparison_op : normal<Rule::comparison_op,
    choice<lit<"<=">, lit<">=">, lit<"<>">, lit<"<">, lit<">">, lit<"=~">, lit<"=">,
           phrase<"IS", "NOT", "NULL">,
           phrase<"IS", "NULL">,
           kw<"IN">,
           phrase<"STARTS", "WITH">,
           phrase<"ENDS", "WITH">,
           kw<"CONTAINS">>> {};
// add_sub_expr: mul_div_expr ~ ( ( "+" | "-" | "||" ) ~ mul_div_expr )*
struct add_sub_expr : chain_level<Rule::add_sub_expr,
    seq<mul_div_expr, star<seq<choice<lit<"+">, lit<"-">, lit<"||">>, mul_div_expr>>>> {};
// mul_div_expr: mod_expr ~ ( ( "*" | "/" ) ~ mod_expr )*
struct mul_div_expr : chain_level<Rule::mul_div_expr,
    seq<mod_expr, star<seq<choice<lit<"*">, lit<"/">>, mod_expr>>>> {};
// mod_expr: power_expr ~ ( "%" ~ power_expr )*
struct mod_expr : chain_level<Rule::mod_expr, seq<power_expr, star<seq<lit<"%">, power_expr>>>> {};
// power_expr: unary_expr ~ ( "^" ~ unary_expr )*
struct power_expr : chain_level<Rule::power_expr, seq<unary_expr, star<seq<lit<"^">, unary_expr>>>> {};
// unary_expr: "-"? ~ postfix_expr
struct unary_expr : chain_level<Rule::unary_expr, seq<opt<lit<"-">>, postfix_expr>> {};
// postfix_expr: atom ~ postfix_op*
struct postfix_expr : chain_level<Rule::postfix_expr, seq<atom, star<postfix_op>>> {};
// postfix_op: property_lookup | subscript_op | list_slice_op | label_predicate
struct postfix_op : normal<Rule::postfix_op,
    choice<property_lookup, subscript_op, list_slice_op, label_predicate>> {};
// property_lookup: "." ~ property_key_name
struct property_lookup : normal<Rule::property_lookup, seq<lit<".">, property_key_name>> {};
// subscript_op: "[" ~ expression ~ "]"
struct subscript_op : normal<Rule::subscript_op, seq<lit<"[">, expression, lit<"]">>> {};
// list_slice_op: "[" ~ expression? ~ ".." ~ expression? ~ "]"
struct list_slice_op : normal<Rule::list_slice_op,
    seq<lit<"[">, opt<expression>, lit<"..">, opt<expression>, lit<"]">>> {};

// ---- Atoms ----

// atom: pattern_comprehension | list_comprehension | literal | parameter | case_expression
//     | quantifier_expression | exists_subquery | count_subquery | collect_subquery | count_star
//     | reduce_expression | function_invocation | map_projection | variable | pattern_predicate
//     | parenthesized_expr
// (comprehensions before the list literal: [x IN list] is a comprehension, not a list holding
// the test x IN list; a pattern before the bracketed expression: (a)-->(b) is a path, while
// (a) alone, having no relationship, stays an expression)
template <typename Call, typename Projection>
struct call_or_projection;  // the two, tried by what follows the name in the fast run
struct atom : chain_level<Rule::atom,
    choice<pattern_comprehension, list_comprehension, literal, parameter, case_expression,
           quantifier_expression, exists_subquery, count_subquery, collect_subquery, count_star,
           reduce_expression, call_or_projection<function_invocation, map_projection>, variable,
           pattern_predicate, parenthesized_expr>> {};
// parenthesized_expr: "(" ~ expression ~ ")"
struct parenthesized_expr : normal<Rule::parenthesized_expr, seq<lit<"(">, expression, lit<")">>> {};
// count_star: "COUNT"w ~ "(" ~ "*" ~ ")"
struct count_star : normal<Rule::count_star, seq<kw<"COUNT">, lit<"(">, lit<"*">, lit<")">>> {};
// function_invocation: function_name ~ "(" ~ "DISTINCT"w? ~ ( expression ~ ( "," ~ expression )* )? ~ ")"
struct function_invocation : normal<Rule::function_invocation,
    seq<function_name, lit<"(">, opt<kw<"DISTINCT">>,
        opt<seq<expression, star<seq<lit<",">, expression>>>>, lit<")">>> {};
// function_name: namespace? ~ ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )*
struct function_name : atomic<Rule::function_name, seq<opt<namespace_>, name_chars>> {};
// namespace: ( symbolic_name ~ "." )+
struct namespace_ : atomic<Rule::namespace_, plus<seq<symbolic_name, lit<".">>>> {};
// case_expression: "CASE"w ~ expression? ~ ( "WHEN"w ~ expression ~ "THEN"w ~ expression )+
//                  ~ ( "ELSE"w ~ expression )? ~ "END"w
struct case_expression : normal<Rule::case_expression,
    seq<kw<"CASE">, opt<expression>, plus<seq<kw<"WHEN">, expression, kw<"THEN">, expression>>,
        opt<seq<kw<"ELSE">, expression>>, kw<"END">>> {};
// list_comprehension: "[" ~ filter_expression ~ ( "|" ~ expression )? ~ "]"
struct list_comprehension : normal<Rule::list_comprehension,
    seq<lit<"[">, filter_expression, opt<seq<lit<"|">, expression>>, lit<"]">>> {};
// filter_expression: id_in_coll ~ ( "WHERE"w ~ expression )?
struct filter_expression : normal<Rule::filter_expression,
    seq<id_in_coll, opt<seq<kw<"WHERE">, expression>>>> {};
// id_in_coll: variable ~ "IN"w ~ expression
struct id_in_coll : normal<Rule::id_in_coll, seq<variable, kw<"IN">, expression>> {};
// quantifier_expression: ( "ALL"w | "ANY"w | "NONE"w | "SINGLE"w ) ~ "(" ~ filter_expression ~ ")"
struct quantifier_expression : normal<Rule::quantifier_expression,
    seq<choice<kw<"ALL">, kw<"ANY">, kw<"NONE">, kw<"SINGLE">>,
        lit<"(">, filter_expression, lit<")">>> {};
// exists_subquery: "EXISTS"w ~ "{" ~ subquery_body ~ "}"
struct exists_subquery : normal<Rule::exists_subquery,
    seq<kw<"EXISTS">, lit<"{">, subquery_body, lit<"}">>> {};

// ---- Literals ----

// literal: float_literal | integer_literal | string_literal | boolean_literal | null_literal
//        | list_literal | map_literal
struct literal : normal<Rule::literal,
    choice<float_literal, integer_literal, string_literal, boolean_literal, null_literal,
           list_literal, map_literal>> {};
// integer_literal: "0x" ~ HEX_DIGIT+ | "0o" ~ OCT_DIGIT+ | DIGIT+
struct integer_literal : atomic<Rule::integer_literal,
    choice<seq<lit<"0x">, plus<hex_digit>>, seq<lit<"0o">, plus<oct_digit>>, plus<digit>>> {};
// float_literal: DIGIT+ ~ "." ~ !"." ~ DIGIT* ~ EXPONENT? | "." ~ DIGIT+ ~ EXPONENT?
//              | DIGIT+ ~ EXPONENT
// where EXPONENT is ( "e" | "E" ) ~ ( "+" | "-" )? ~ DIGIT+ (the point is no float's when a
// second one follows: 1..3 is a range of integers)
using exponent = seq<choice<lit<"e">, lit<"E">>, opt<choice<lit<"+">, lit<"-">>>, plus<digit>>;
struct float_literal : atomic<Rule::float_literal,
    choice<seq<plus<digit>, lit<".">, not_at<lit<".">>, star<digit>, opt<exponent>>,
           seq<lit<".">, plus<digit>, opt<exponent>>,
           seq<plus<digit>, exponent>>> {};
// string_literal: "\"" · ( escape_sequence | !( "\"" | "\\" ) · ANY_CHAR )* · "\""
//               | "'" · ( escape_sequence | !( "'" | "\\" ) · ANY_CHAR )* · "'"
// ("·": in sequence, never skipping; a bad escape fails where its backslash stands)
struct string_literal : normal<Rule::string_literal,
    choice<quoted<'"', escape_sequence>, quoted<'\'', escape_sequence>>> {};
// boolean_literal: "TRUE"w | "FALSE"w
struct boolean_literal : normal<Rule::boolean_literal, choice<kw<"TRUE">, kw<"FALSE">>> {};
// null_literal: "NULL"w
struct null_literal : normal<Rule::null_literal, kw<"NULL">> {};
// list_literal: "[" ~ ( expression ~ ( "," ~ expression )* )? ~ "]"
struct list_literal : normal<Rule::list_literal,
    seq<lit<"[">, opt<seq<expression, star<seq<lit<",">, expression>>>>, lit<"]">>> {};
// map_literal: "{" ~ ( property_key_value_pair ~ ( "," ~ property_key_value_pair )* )? ~ "}"
struct map_literal : normal<Rule::map_literal,
    seq<lit<"{">, opt<seq<property_key_value_pair, star<seq<lit<",">, property_key_value_pair>>>>,
        lit<"}">>> {};
// property_key_value_pair: property_key_name ~ ":" ~ expression
struct property_key_value_pair : normal<Rule::property_key_value_pair,
    seq<property_key_name, lit<":">, expression>> {};
// property_key_name: symbolic_name
struct property_key_name : atomic<Rule::property_key_name, symbolic_name> {};
// property_expression: variable ~ property_lookup+
struct property_expression : normal<Rule::property_expression, seq<variable, plus<property_lookup>>> {};
// parameter: "$" ~ ( ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )* | DIGIT+ )
struct parameter : atomic<Rule::parameter, seq<lit<"$">, choice<seq<name_chars>, plus<digit>>>> {};

// ---- Names ----

// variable: identifier
struct variable : atomic<Rule::variable, identifier> {};
// identifier: ( !keyword ~ ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )* ) | backtick_identifier
struct unreserved_name;  // the first alternative, below the keywords
struct identifier : atomic<Rule::identifier, choice<unreserved_name, backtick_identifier>> {};
// backtick_identifier: "`" ~ ( "``" | !"`" ~ ANY_CHAR )* ~ "`"; a doubled backtick stands for one
struct backtick_identifier : atomic<Rule::backtick_identifier,
    seq<lit<"`">, star<seq<any_until<"`">, lit<"``">>>, any_until<"`">, lit<"`">>> {};
// keyword: ( "AND"i | "AS"i | ... | "YIELD"i ) ~ WORD_END; the first word that matches is kept.
// The words an unquoted variable cannot be. Words that only start an expression of their own
// (count, exists, all, any, none, single) or close a sort item (desc) are no keywords: the
// choices that read them as such come before the variable. They are tried in list order (a
// word that is a prefix of a later one hides it: AS comes before ASC, so "ASC" is no keyword);
// adding a keyword is adding it here.
inline constexpr std::string_view kKeywords[] = {
    "AND", "AS", "ASC", "ASCENDING", "CALL", "CASE", "CONTAINS", "CREATE", "DELETE", "DETACH",
    "DISTINCT", "DO", "DROP", "ELSE", "END", "ENDS", "FALSE", "FOR", "FROM", "IN", "IS", "LIMIT",
    "MATCH", "MERGE", "NEW", "NOT", "NULL", "ON", "OPTIONAL", "OR", "ORDER", "REMOVE", "RETURN",
    "SET", "SKIP", "STARTS", "THEN", "TRUE", "UNION", "UNWIND", "WHEN", "WHERE", "WITH", "XOR",
    "YIELD"};
struct keyword : normal<Rule::keyword, seq<ilit_first_of<kKeywords>, word_end>> {};
// Whether the keyword rule matches at the start of the whole name [start, end) of `text`: where
// the first keyword in list order that the text starts with is the whole name (a shorter one is
// followed by a name character and fails WORD_END; a longer one meets the character after the
// name, which is none of a keyword's), and no continuation byte follows it (it would fail the
// word's match). So the name is a keyword not hidden by an earlier one. Names of up to eight
// characters are compared as one number, their letters folded to lower case ("_" becomes DEL,
// digits stay: no letter).
struct KeywordNumbers {
  // by length, then in list order; 0 ends a length's numbers
  std::array<std::array<std::uint64_t, std::size(kKeywords) + 1>, 9> by_length{};
};
constexpr std::uint64_t folded_number(std::string_view name) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    number |= std::uint64_t{static_cast<unsigned char>(name[i]) | 0x20u} << (8 * i);
  }
  return number;
}
inline constexpr KeywordNumbers kKeywordNumbers = [] {
  KeywordNumbers out;
  std::array<std::size_t, 9> counts{};
  for (std::size_t w = 0; w < std::size(kKeywords); ++w) {
    const std::size_t length = kKeywords[w].size();
    bool hidden = length > 8;
    for (std::size_t earlier = 0; earlier < w; ++earlier) {
      hidden = hidden || kKeywords[w].starts_with(kKeywords[earlier]);
    }
    if (!hidden) out.by_length[length][counts[length]++] = folded_number(kKeywords[w]);
  }
  return out;
}();
inline bool is_keyword_name(std::string_view text, std::size_t start, std::size_t end) {
  const std::size_t length = end - start;
  if (length > 8) return ilit_first_of<kKeywords>::match_length(text, start) == length;
  if (end < text.size() && is_continuation_byte(text[end])) return false;
  const std::uint64_t number = folded_number(text.substr(start, length));
  for (const std::uint64_t* keyword = kKeywordNumbers.by_length[length].data(); *keyword != 0;
       ++keyword) {
    if (*keyword == number) return true;
  }
  return false;
}

// Scans the name of name characters starting at `start` into the fast run's cache (State::
// name_from), unless it is the one cached; false where no name starts there.
inline bool scan_name(State& s, std::size_t start) {
  if (start == s.name_from) return true;
  const std::string_view text = s.input;
  if (start >= text.size() || !kNameStartBytes[static_cast<unsigned char>(text[start])]) {
    return false;
  }
  std::size_t end = start + 1;
  while (end < text.size() && kNameRestBytes[static_cast<unsigned char>(text[end])]) ++end;
  s.name_from = start;
  s.name_end = end;
  s.name_to = is_keyword_name(text, start, end) ? start : end;
  return true;
}

// !keyword ~ ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )*, in atomic mode. The fast run scans
// the name once and looks it up (is_keyword_name). The exact run goes through the keyword rule,
// whose matches its report notes.
struct unreserved_name {
  using body = seq<not_at<keyword>, name_chars>;
  static constexpr Starts starts() { return body::starts(); }
  static bool match(State& s) {
    if (s.exact) return body::match(s);
    const std::size_t start = s.pos;
    if (!scan_name(s, start)) return false;
    s.pos = s.name_to;
    return s.name_to != start;
  }
};

// function_invocation | map_projection, the atom's alternatives that read a name and then need
// "(" or "{". The fast run reads what follows a name of name characters first and runs the one
// alternative that can match there: a function's name is the name and any further ".name"s
// after it (its namespace, greedy and with no skip inside), then "(" after the skip; a map
// projection's variable is the name alone, then "{" after the skip. Where neither byte follows,
// both would fail, and the fast run records no failures. At a backtick it runs both, as the
// exact run always does.
template <typename Call, typename Projection>
struct call_or_projection {
  static constexpr Starts starts() { return Call::starts() | Projection::starts(); }
  static bool match(State& s) {
    const unsigned which = s.exact ? kCall | kProjection : fast_choice(s);
    return ((which & kCall) != 0 && Call::match(s)) ||
           ((which & kProjection) != 0 && Projection::match(s));
  }

  static constexpr unsigned kCall = 1, kProjection = 2;
  // Which of the two can match here. Out of line, so that the exact run's frames, which the
  // nesting reaches through here, hold none of its locals.
  [[gnu::noinline]] static unsigned fast_choice(State& s) {
    if (!scan_name(s, s.pos)) return kCall | kProjection;
    const std::string_view text = s.input;
    std::size_t end = s.name_end;
    const bool dotted = end < text.size() && text[end] == '.';
    while (end < text.size() && text[end] == '.') {
      if (end + 1 < text.size() && text[end + 1] == '`') return kCall;
      // a namespace ends with "." and the function's own name; a projection's "{" cannot follow
      if (end + 1 >= text.size() || !kNameStartBytes[static_cast<unsigned char>(text[end + 1])]) {
        return 0;
      }
      end += 2;
      while (end < text.size() && kNameRestBytes[static_cast<unsigned char>(text[end])]) ++end;
    }
    const std::size_t start = s.pos;
    s.pos = end;
    const std::size_t next = skipped_position(s);
    s.pos = start;
    if (next >= text.size()) return 0;
    if (text[next] == '(') return kCall;
    return text[next] == '{' && !dotted ? kProjection : 0;
  }
};

// ---- Rules added to the language ----

// escape_sequence: "\\" ~ ( "\\" | "'" | "\"" | "b" | "f" | "n" | "r" | "t" | "u" ~ HEX_DIGIT{4}
//                  | "U" ~ HEX_DIGIT{8} )
using hex4 = seq<hex_digit, hex_digit, hex_digit, hex_digit>;
struct escape_sequence : atomic<Rule::escape_sequence,
    seq<lit<"\\">, choice<lit<"\\">, lit<"'">, lit<"\"">, lit<"b">, lit<"f">, lit<"n">, lit<"r">,
                          lit<"t">, seq<lit<"u">, hex4>, seq<lit<"U">, hex4, hex4>>>> {};
// symbolic_name: ( LETTER | "_" ) ~ ( LETTER_OR_DIGIT | "_" )* | backtick_identifier
// (any word, keywords included: the name of a label, type, property key or procedure)
struct symbolic_name : atomic<Rule::symbolic_name,
    choice<seq<name_chars>, backtick_identifier>> {};
// label_predicate: node_labels (n:Person is true when n has the label)
struct label_predicate : normal<Rule::label_predicate, node_labels> {};
// reduce_expression: "REDUCE"w ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ id_in_coll ~ "|"
//                    ~ expression ~ ")"
struct reduce_expression : normal<Rule::reduce_expression,
    seq<kw<"REDUCE">, lit<"(">, variable, lit<"=">, expression, lit<",">, id_in_coll, lit<"|">,
        expression, lit<")">>> {};

// subquery_body: regular_query | pattern ~ where_clause?
struct subquery_body : normal<Rule::subquery_body,
    choice<regular_query, seq<pattern, opt<where_clause>>>> {};
// count_subquery: "COUNT"w ~ "{" ~ subquery_body ~ "}"
struct count_subquery : normal<Rule::count_subquery,
    seq<kw<"COUNT">, lit<"{">, subquery_body, lit<"}">>> {};
// collect_subquery: "COLLECT"w ~ "{" ~ regular_query ~ "}"
struct collect_subquery : normal<Rule::collect_subquery,
    seq<kw<"COLLECT">, lit<"{">, regular_query, lit<"}">>> {};
// pattern_predicate: node_pattern ~ ( relationship_pattern ~ node_pattern )+
struct pattern_predicate : normal<Rule::pattern_predicate,
    seq<node_pattern, plus<seq<relationship_pattern, node_pattern>>>> {};
// pattern_comprehension: "[" ~ ( variable ~ "=" )? ~ pattern_predicate ~ where_clause? ~ "|"
//                        ~ expression ~ "]"
struct pattern_comprehension : normal<Rule::pattern_comprehension,
    seq<lit<"[">, opt<seq<variable, lit<"=">>>, pattern_predicate, opt<where_clause>, lit<"|">,
        expression, lit<"]">>> {};
// shortest_path_pattern: ( "shortestPath"w | "allShortestPaths"w ) ~ "(" ~ pattern_element ~ ")"
struct shortest_path_pattern : normal<Rule::shortest_path_pattern,
    seq<choice<kw<"shortestPath">, kw<"allShortestPaths">>, lit<"(">, pattern_element, lit<")">>> {};
// call_subquery: "CALL"w ~ ( "(" ~ ( "*" | variable ~ ( "," ~ variable )* )? ~ ")" )?
//                ~ "{" ~ regular_query ~ "}" ~ ( &"IN"w ~ in_transactions )?
// (the body counts as two levels of nesting: building and checking a query takes about twice
// the stack of an expression level)
struct call_subquery : normal<Rule::call_subquery,
    seq<kw<"CALL">,
        opt<seq<lit<"(">, opt<choice<lit<"*">, seq<variable, star<seq<lit<",">, variable>>>>>,
                lit<")">>>,
        lit<"{">, nested<nested<regular_query>>, lit<"}">, opt<seq<at<kw<"IN">>, in_transactions>>>> {};
// load_csv_clause: "LOAD"w ~ "CSV"w ~ ( "WITH"w ~ "HEADERS"w )? ~ "FROM"w ~ expression ~ "AS"w
//                  ~ variable ~ ( "FIELDTERMINATOR"w ~ string_literal )?
struct load_csv_clause : normal<Rule::load_csv_clause,
    seq<phrase<"LOAD", "CSV">, opt<phrase<"WITH", "HEADERS">>, kw<"FROM">, expression,
        kw<"AS">, variable, opt<seq<kw<"FIELDTERMINATOR">, string_literal>>>> {};
// foreach_clause: "FOREACH"w ~ "(" ~ variable ~ "IN"w ~ expression ~ "|" ~ updating_clause+ ~ ")"
// (the clauses are one level of nesting)
struct foreach_clause : normal<Rule::foreach_clause,
    seq<kw<"FOREACH">, lit<"(">, variable, kw<"IN">, expression, lit<"|">,
        nested<plus<updating_clause>>, lit<")">>> {};
// hint: "USING"w ~ ( ( "TEXT"w | "RANGE"w | "POINT"w )? ~ "INDEX"w ~ "SEEK"w? ~ variable ~ ":"
//       ~ label_name ~ "(" ~ property_key_name ~ ( "," ~ property_key_name )* ~ ")"
//       | "JOIN"w ~ "ON"w ~ variable ~ ( "," ~ variable )* | "SCAN"w ~ variable ~ ":" ~ label_name )
struct hint : normal<Rule::hint,
    seq<kw<"USING">,
        choice<seq<opt<choice<kw<"TEXT">, kw<"RANGE">, kw<"POINT">>>, kw<"INDEX">, opt<kw<"SEEK">>,
                   variable, lit<":">, label_name, lit<"(">, property_key_name,
                   star<seq<lit<",">, property_key_name>>, lit<")">>,
               seq<phrase<"JOIN", "ON">, variable, star<seq<lit<",">, variable>>>,
               seq<kw<"SCAN">, variable, lit<":">, label_name>>>> {};
// in_transactions: "IN"w ~ "TRANSACTIONS"w ~ ( "OF"w ~ expression ~ ( "ROWS"w | "ROW"w ) )?
//                  ~ ( "ON"w ~ "ERROR"w ~ ( "CONTINUE"w | "BREAK"w | "FAIL"w ) )?
struct in_transactions : normal<Rule::in_transactions,
    seq<phrase<"IN", "TRANSACTIONS">, opt<seq<kw<"OF">, expression, choice<kw<"ROWS">, kw<"ROW">>>>,
        opt<seq<phrase<"ON", "ERROR">, choice<kw<"CONTINUE">, kw<"BREAK">, kw<"FAIL">>>>>> {};

// label_group: "(" ~ label_term ~ ( label_operator ~ label_term )* ~ ")"
struct label_group : normal<Rule::label_group, seq<lit<"(">, nested<label_terms>, lit<")">>> {};
// label_wildcard: "%" (any label)
struct label_wildcard : normal<Rule::label_wildcard, lit<"%">> {};

// map_projection: variable ~ "{" ~ ( map_projection_item ~ ( "," ~ map_projection_item )* )? ~ "}"
struct map_projection : normal<Rule::map_projection,
    seq<variable, lit<"{">, opt<seq<map_projection_item, star<seq<lit<",">, map_projection_item>>>>,
        lit<"}">>> {};
// map_projection_item: property_key_name ~ ":" ~ expression | "." ~ ( "*" | property_key_name )
//                    | variable
struct map_projection_item : normal<Rule::map_projection_item,
    choice<seq<property_key_name, lit<":">, expression>,
           seq<lit<".">, choice<lit<"*">, property_key_name>>,
           variable>> {};

// type_predicate: type_predicate_start ~ cypher_type (x IS :: INTEGER, x IS NOT TYPED STRING,
// x :: LIST<INTEGER> NOT NULL)
struct type_predicate : normal<Rule::type_predicate, seq<type_predicate_start, cypher_type>> {};
// cypher_type: type_part ~ ( !( "|" ~ expression ~ "]" ) ~ "|" ~ type_part )*
// where type_part is type_base ~ ( "NOT"w ~ "NULL"w )? and type_base one of the type names:
//   ( "LIST"w | "ARRAY"w | "ANY"w ) ~ "<" ~ cypher_type ~ ">" (one level of nesting) | "ANY"w ~ ( "NODE"w | "VERTEX"w
//   | "RELATIONSHIP"w | "EDGE"w | "MAP"w | "PROPERTY"w ~ "VALUE"w | "VALUE"w )? | "NOTHING"w
//   | "NULL"w | "BOOLEAN"w | "BOOL"w | "STRING"w | "VARCHAR"w | "INTEGER"w | "INT"w
//   | "SIGNED"w ~ "INTEGER"w | "FLOAT"w | "DATE"w | ( "LOCAL"w | "ZONED"w ) ~ ( "DATETIME"w
//   | "TIME"w ) | ( "TIMESTAMP"w | "TIME"w ) ~ ( "WITHOUT"w | "WITH"w ) ~ "TIME"w ~ "ZONE"w
//   | "DURATION"w | "POINT"w | "NODE"w | "VERTEX"w | "RELATIONSHIP"w | "EDGE"w | "MAP"w
//   | "PATH"w | "PROPERTY"w ~ "VALUE"w
// (a bar that can close a comprehension is the comprehension's, as with labels)
using type_base = choice<
    seq<choice<kw<"LIST">, kw<"ARRAY">, kw<"ANY">>, lit<"<">, nested<cypher_type>, lit<">">>,
    seq<kw<"ANY">, opt<choice<kw<"NODE">, kw<"VERTEX">, kw<"RELATIONSHIP">, kw<"EDGE">, kw<"MAP">,
                              seq<kw<"PROPERTY">, kw<"VALUE">>, kw<"VALUE">>>>,
    kw<"NOTHING">, kw<"NULL">, kw<"BOOLEAN">, kw<"BOOL">, kw<"STRING">, kw<"VARCHAR">,
    kw<"INTEGER">, kw<"INT">, seq<kw<"SIGNED">, kw<"INTEGER">>, kw<"FLOAT">, kw<"DATE">,
    seq<choice<kw<"LOCAL">, kw<"ZONED">>, choice<kw<"DATETIME">, kw<"TIME">>>,
    seq<choice<kw<"TIMESTAMP">, kw<"TIME">>, choice<kw<"WITHOUT">, kw<"WITH">>, kw<"TIME">,
        kw<"ZONE">>,
    kw<"DURATION">, kw<"POINT">, kw<"NODE">, kw<"VERTEX">, kw<"RELATIONSHIP">, kw<"EDGE">,
    kw<"MAP">, kw<"PATH">, seq<kw<"PROPERTY">, kw<"VALUE">>>;
using type_part = seq<type_base, opt<seq<kw<"NOT">, kw<"NULL">>>>;
struct cypher_type : normal<Rule::cypher_type,
    seq<type_part, star<seq<not_at<seq<lit<"|">, expression, lit<"]">>>, lit<"|">, type_part>>>> {};

// clang-format on

}  // namespace grammar

namespace peg {
namespace {

// The skip from a "/" at `pos`: ( COMMENT, zero or more WHITESPACE )*. Out of line, as comments
// are rare: the skip's usual work, a space or a line break, then saves no registers.
[[gnu::noinline]] std::size_t comments_end(State& s, std::size_t pos) {
  const std::string_view text = s.input;
  const std::size_t saved = s.pos;
  s.pos = pos;
  while (grammar::COMMENT::match(s)) {
    while (s.pos < text.size() && is_whitespace(text[s.pos])) ++s.pos;
  }
  const std::size_t end = s.pos;
  s.pos = saved;
  return end;
}

}  // namespace

// The skip: zero or more WHITESPACE, then zero or more times ( COMMENT, zero or more
// WHITESPACE ); the WHITESPACE characters are stepped over directly, and a COMMENT is tried only
// at a "/".
void skip_and_remember(State& s) {
  const std::string_view text = s.input;
  std::size_t pos = s.pos;
  while (pos < text.size() && is_whitespace(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '/') pos = comments_end(s, pos);
  s.skip_from = s.pos;
  s.skip_to = pos;
}

}  // namespace peg

namespace {

using RuleMatcher = bool (*)(peg::State&);

// Each rule's entry point, indexed by ordinal.
constexpr std::array<RuleMatcher, kRuleCount> kRuleMatchers = {
#define TESSARK_RULE(id, name) &grammar::id::match,
#include "parser/rules.def"
#undef TESSARK_RULE
};

// Each rule's first-byte set, indexed by ordinal.
constexpr std::array<peg::Starts, kRuleCount> kRuleStarts = {
#define TESSARK_RULE(id, name) peg::kStartsOf<grammar::id>,
#include "parser/rules.def"
#undef TESSARK_RULE
};

}  // namespace

bool rule_may_start(Rule rule, std::string_view text) {
  return kRuleStarts[static_cast<std::size_t>(rule)].admits(
      text.empty() ? peg::Starts::kEnd : static_cast<unsigned char>(text[0]));
}

std::string nesting_limit_message() {
  return "Query nested too deeply (more than " + std::to_string(kMaxNestingDepth) + " levels)";
}

std::string text_size_limit_message() {
  return "Query text too long (more than " + std::to_string(kMaxQueryBytes) + " bytes)";
}

namespace {

// One run of `rule` over `text`: memoised or plain, with the failure bookkeeping or without; an
// exact run after a failed fast run starts from the fast run's failure floor.
bool run_grammar(peg::State& state, peg::Memo* memo, Rule rule, std::string_view text, bool exact,
                 std::size_t failure_floor = 0) {
  state.input = text;
  state.memo = memo;
  state.exact = exact;
  state.fast = !exact;
  state.failure_floor = failure_floor;
  // about one match per byte on real queries, more where expressions are dense: the match
  // vector rarely grows during the run
  state.nodes.reserve(text.size() + text.size() / 4 + 32);
  if (exact) {  // the rule stack and the notes rarely grow past these
    state.rules.reserve(64);
    state.expected_texts.reserve(64);
  }
  return kRuleMatchers[static_cast<std::size_t>(rule)](state);
}

// A memo whose buffers the thread's next runs reuse, so that a run's allocations are its match
// tree; buffers grown past kKeptMemoBytes (a long text's) are freed when the run ends. A run
// that starts while the thread's memo is taken (none does today) gets a memo of its own.
constexpr std::size_t kKeptMemoBytes = std::size_t{1} << 20;

class ThreadMemo {
 public:
  ThreadMemo() : memo_(taken_ ? &own_ : &shared_) {
    if (memo_ == &shared_) taken_ = true;
  }
  ~ThreadMemo() {
    if (memo_ == &shared_) {
      shared_.clear(kKeptMemoBytes);
      taken_ = false;
    }
  }
  ThreadMemo(const ThreadMemo&) = delete;
  ThreadMemo& operator=(const ThreadMemo&) = delete;
  peg::Memo* get() {
    memo_->clear(kKeptMemoBytes);
    return memo_;
  }

 private:
  static thread_local peg::Memo shared_;
  static thread_local bool taken_;
  peg::Memo own_;
  peg::Memo* memo_;
};

thread_local peg::Memo ThreadMemo::shared_;
thread_local bool ThreadMemo::taken_ = false;

// The match buffer of a tree this thread has finished with, for its next run: a parse then
// allocates no match buffer. A buffer past kKeptMemoBytes (a long text's) is not kept.
thread_local std::vector<MatchNode> spare_nodes;

}  // namespace

void CypherParser::recycle(MatchTree&& tree) {
  if (tree.nodes.capacity() * sizeof(MatchNode) > kKeptMemoBytes ||
      tree.nodes.capacity() <= spare_nodes.capacity())
    return;
  tree.nodes.clear();
  spare_nodes = std::move(tree.nodes);
}

std::variant<MatchTree, SyntaxError, ParseLimitError> CypherParser::run(Rule rule,
                                                                         std::string_view text,
                                                                         ParseMode mode,
                                                                         ParseStats* stats) {
  if (text.size() > kMaxQueryBytes) return ParseLimitError{text_size_limit_message()};
  std::uint64_t invocations = 0;
  std::size_t failure_floor = 0;
  // A recycled buffer for the first run; the failed fast run's, for the exact run.
  std::vector<MatchNode> nodes = std::exchange(spare_nodes, {});
  ThreadMemo memo;
  if (mode == ParseMode::fast) {
    // The fast run decides everything but a syntax error's report: it gives the exact run's
    // outcome, so the exact run is needed only for the report.
    peg::State state;
    state.nodes = std::move(nodes);
    const bool matched = run_grammar(state, memo.get(), rule, text, false);
    invocations = state.rule_invocations;
    if (stats != nullptr) stats->rule_invocations = invocations;
    if (state.too_deep) return ParseLimitError{nesting_limit_message()};
    if (matched) return MatchTree{text, std::move(state.nodes)};
    failure_floor = state.failed_start;
    nodes = std::move(state.nodes);
    nodes.clear();
  }
  peg::State state;
  state.nodes = std::move(nodes);
  const bool matched = run_grammar(state, mode == ParseMode::plain ? nullptr : memo.get(), rule,
                                   text, true, failure_floor);
  if (stats != nullptr) {
    stats->rule_invocations = invocations + state.rule_invocations;
    stats->exact_run = true;
  }
  if (state.too_deep) return ParseLimitError{nesting_limit_message()};
  if (matched) return MatchTree{text, std::move(state.nodes)};
  SyntaxError error =
      syntax_error_at(text, state.furthest, state.expected.rules(), state.unexpected.rules());
  const std::vector<std::string_view> texts = peg::expected_texts_at(state, error.position);
  error.expected_text.assign(texts.begin(), texts.end());
  return error;
}

Result<MatchTree> CypherParser::parse(Rule rule, std::string_view text, ParseFailure* failure) {
  auto outcome = run(rule, text);
  if (auto* tree = std::get_if<MatchTree>(&outcome)) return std::move(*tree);
  if (auto* error = std::get_if<SyntaxError>(&outcome)) {
    CypherError report = CypherError::parse(error->report());
    if (failure != nullptr) failure->syntax = std::move(*error);
    return report;
  }
  if (failure != nullptr) failure->over_limit = true;
  return CypherError::parse(std::get<ParseLimitError>(outcome).message);
}

std::string print_match_tree(const MatchTree& tree) {
  std::string out;
  std::vector<std::uint32_t> open_ends;  // subtree ends of the matches whose "[" is open
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    while (!open_ends.empty() && open_ends.back() == i) {
      out += ']';
      open_ends.pop_back();
    }
    if (!out.empty() && out.back() != '[') out += ' ';
    out += rule_name(tree.nodes[i].rule);
    if (tree.nodes[i].subtree_end > i + 1) {
      out += '[';
      open_ends.push_back(tree.nodes[i].subtree_end);
    }
  }
  out.append(open_ends.size(), ']');
  return out;
}

}  // namespace tessark
