// Limits of the grammar run that the tree builder and the validator rely on.
#pragma once

#include <cstddef>

namespace tessark {

// Deepest nesting of expressions a query may have: parentheses, list and map literals, CASE,
// subscripts and slices, function arguments, comprehensions, quantifiers and EXISTS patterns
// each enter one more level (every such level runs the `expression` rule once more). The
// grammar recurses once per level; deeper input is a Parse error "Query nested too deeply (more
// than N levels)" instead of a stack overflow.
//
// Measured machine stack per level in the -O3 release build, worst form (an EXISTS pattern in
// a WHERE), lightest form (parentheses) in brackets: about 1.4 KiB (0.7 KiB). At 64 levels the
// grammar run thus needs about 95 KiB of a 512 KiB thread stack, leaving the rest
// to the tree builder and the validator, which recurse after the parse; the tests run the
// bound on a 512 KiB thread, also under AddressSanitizer, whose frames are larger.
inline constexpr std::size_t kMaxNestingDepth = 64;

// Cost bound of one grammar run: rule invocations <= kRuleInvocationsPerByte * bytes +
// kRuleInvocationsBase. Memoising `expression` (and the reading and updating clauses) keeps
// re-parses after a failed alternative from multiplying with the nesting depth;
// the constants are measured over mutated corpora and hostile nestings (worst seen: 42 per
// byte) in the tests.
inline constexpr std::size_t kRuleInvocationsPerByte = 64;
inline constexpr std::size_t kRuleInvocationsBase = 256;

// Longest query text in bytes (UTF-8); a longer one is a Parse error "Query text too long (more
// than N bytes)" before any work. Parsing needs memory in proportion to the text: at most about
// 300 bytes per byte of text (a list of one-digit numbers, where every byte is a match of a
// dozen precedence levels), some 35 bytes per byte for ordinary queries. So the longest query
// needs at most about 300 MiB. Real queries are far shorter; data belongs in parameters.
inline constexpr std::size_t kMaxQueryBytes = std::size_t{1} << 20;  // 1 MiB

}  // namespace tessark
