// The PEG runtime: parse state, compile-time combinators, rule kinds and failure bookkeeping.
//
// A combinator is an empty type with one static `match(State&)`. Every `match` that fails leaves
// the position and the recorded matches exactly as it found them, so the combinators compose
// without extra bookkeeping. Inside non-atomic rules `seq` runs the implicit skip (whitespace,
// then comments each followed by whitespace) between its elements, and `star` runs it between
// repetitions as part of the step. Named rules (`normal`, `atomic`) record one match in a
// recording context and take part in the furthest-failure bookkeeping; `silent` rules do
// neither. The grammar itself lives in grammar.cpp; callers use grammar.hpp.
//
// The same combinators run in two ways. The exact run keeps the furthest-failure bookkeeping
// that a syntax-error report is made of. The fast run keeps none, and skips a rule at a byte
// that rules it out (see Starts); it records the same matches and reaches the same outcome (the
// bookkeeping never steers a run, and a skipped rule would have failed there consuming
// nothing), so where it succeeds its match tree is the exact run's; where it fails, the exact
// run is made for the report. The memoised exact run skips alternatives, repetitions and
// memoised rules that way too, but only behind the furthest failure position or the failure
// floor the fast run found, where they could add nothing to the report (see skips_at and
// State::failed_start).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "parser/limits.hpp"
#include "parser/match.hpp"
#include "parser/rule.hpp"

namespace tessark::peg {

enum class Lookahead : std::uint8_t { none, positive, negative };

// What a rule notes on entry for recording and for the failure bookkeeping. Kept on a stack in
// the state rather than in the rule's frame, so that deep nesting costs little machine stack.
struct RuleEntry {
  Rule rule;
  bool recording;            // lookahead none and non-atomic on entry
  bool atomic_before;        // the atomicity to restore on leaving
  bool tracked;              // starts at or past the failure floor: in the failure lists
  std::uint32_t start;       // P, the position the rule starts at
  std::uint32_t node_index;  // where its match goes, or the length to truncate to on failure
  std::uint64_t e0, u0;      // list lengths at P on entry (0 when P is not the furthest position)
};

// One failure list (expected or unexpected rules at the furthest position). The bookkeeping
// reads a list only through its length (truncating back to an earlier length, comparing growth)
// and, at the end, through the set of rules in it. So the list keeps its length and each
// distinct rule once, with the length at which it first entered: a rule listed again only adds
// to the length. The set and every length are exactly those of the full list, while a text that
// fails at one place in many ways keeps the list at most one entry per rule.
class FailureList {
 public:
  // One distinct rule and the list's length when it entered; packed into 8 bytes, as memo
  // entries keep many of these.
  struct First {
    First(Rule rule, std::uint64_t at) : at_(at), rule_(static_cast<std::uint8_t>(rule)) {}
    Rule rule() const { return static_cast<Rule>(rule_); }
    std::uint64_t at() const { return at_; }

   private:
    std::uint64_t at_ : 56;
    std::uint64_t rule_ : 8;
  };
  static_assert(sizeof(First) == 8);

  std::uint64_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  void push(Rule rule);
  void truncate(std::uint64_t length);
  void clear() { truncate(0); }
  // As if the entries of a list with these first entries and this length were pushed one by one.
  void append(const First* firsts, std::size_t count, std::uint64_t length);
  void append(const FailureList& other) {
    append(other.firsts_.data(), other.firsts_.size(), other.length_);
  }
  const std::vector<First>& firsts() const { return firsts_; }
  std::vector<Rule> rules() const;  // the distinct rules, in order of first entry

 private:
  std::vector<First> firsts_;
  std::uint64_t length_ = 0;
  std::uint64_t present_[2] = {0, 0};  // bit per rule ordinal

  bool present(Rule rule) const {
    const auto i = static_cast<unsigned>(rule);
    return (present_[i / 64] >> (i % 64)) & 1;
  }
  void set_present(Rule rule, bool on) {
    const auto i = static_cast<unsigned>(rule);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    present_[i / 64] = on ? present_[i / 64] | bit : present_[i / 64] & ~bit;
  }
};
static_assert(kRuleCount <= 128);

// What one memoised rule run left behind, to be replayed when the same rule runs again at the
// same position in the same mode: its outcome, the matches it recorded and its effect on the
// failure lists (see `memoised`).
//
// The recorded matches are not copied when the run ends: while they stay in State::nodes the
// entry is "live" and reads them there. Only when backtracking is about to remove them are they
// moved to Memo::nodes, once, together with those of every live entry recorded inside them. So
// a parse that keeps what it matched stores no match twice, and no match is stored more than
// once however deeply memoised rules nest.
struct MemoEntry {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t next_at_pos;      // the next entry for the same position, or kNone
  std::uint32_t end;              // position after a match
  std::uint32_t origin;           // index of its first match in State::nodes when recorded
  std::uint32_t nodes_begin;      // where its matches are: State::nodes if live, else Memo::nodes
  std::uint32_t nodes_count;
  std::uint32_t furthest;         // furthest position after the run
  std::uint32_t nesting_used;     // nesting levels the run entered below its start
  std::uint32_t first_child;      // live entries recorded inside its matches, linked by
  std::uint32_t next_sibling;     //   next_sibling (kNone ends the list)
  std::uint32_t failures_begin;   // in Memo::failures: its expected, then its unexpected firsts
  std::uint16_t mode;             // rule, lookahead and atomicity (the key besides the position)
  std::uint8_t expected_count, unexpected_count;
  bool matched;
  bool live;
  std::uint64_t expected_length, unexpected_length;  // what the run added at `furthest`
};

struct Memo {
  std::vector<std::uint32_t> first_at_pos;  // per text position: first entry, or kNone
  std::vector<MemoEntry> entries;
  std::vector<MatchNode> nodes;             // matches moved out of State::nodes, as they were
  std::vector<FailureList::First> failures;
  std::vector<std::uint32_t> live_roots;    // live entries not inside another, by end ascending
  std::vector<std::uint32_t> pending;       // keep_memo_nodes' work list
  // The fast run's positions where a rule memoised from its second entry has been entered
  // (see `memoised`), a bit each; sized at the first such entry.
  std::vector<std::uint64_t> entered;

  // Empty for the next run, keeping the buffers unless they grew past `max_bytes`.
  void clear(std::size_t max_bytes);
};

// A literal or keyword that failed where the exact run stood (see `note_expected_text`).
struct ExpectedText {
  std::uint32_t pos;
  std::string_view text;  // static storage: the grammar's own literal
};

// Everything one run of the grammar reads and writes; created per run, never shared.
struct State {
  std::string_view input;
  std::size_t pos = 0;                 // current byte offset
  std::vector<MatchNode> nodes;        // recorded matches, pre-order, truncated on failure
  Lookahead lookahead = Lookahead::none;
  bool atomic = false;                 // no implicit skip and no recording while set
  FailureList expected;                // rules that failed at `furthest`
  FailureList unexpected;              // rules that succeeded under negative lookahead there
  std::size_t furthest = 0;            // the position the two lists apply to
  std::size_t nesting = 0;             // current depth of nested `nested<>` bodies
  std::size_t peak_nesting = 0;        // deepest nesting reached so far
  bool too_deep = false;               // set once nesting passed kMaxNestingDepth; ends the run
  std::uint64_t rule_invocations = 0;  // entries into normal and atomic rules
  std::vector<RuleEntry> rules;         // the rules being run, innermost last
  // The failure lists of the memoised runs in progress, set aside while each runs on empty ones;
  // kept here rather than in the run's frame, so that deep nesting costs little machine stack.
  // The first `lists_aside_count` hold lists; the rest are empty lists kept for their buffers.
  std::vector<std::pair<FailureList, FailureList>> lists_aside;
  std::size_t lists_aside_count = 0;
  Memo* memo = nullptr;                // rule results by (rule, position, mode); null: plain run
  bool exact = true;                   // failure bookkeeping on (off in the fast run)
  bool fast = false;                   // the fast run, until the nesting bound ends it
  std::vector<ExpectedText> expected_texts;  // exact run: at or past `furthest` when noted
  // The last implicit skip that moved: from where to where (see `skipped_position`).
  std::size_t skip_from = static_cast<std::size_t>(-1), skip_to = 0;
  // The last unquoted name the fast run looked up: where it starts, where its characters end,
  // and where it ends as an unreserved name (where it starts when it is a keyword). Names are
  // often tried several times at one place.
  std::size_t name_from = static_cast<std::size_t>(-1), name_end = 0, name_to = 0;
  // The furthest start of a recording rule (no lookahead, not atomic) that failed, as the fast
  // run keeps it (and a run entering rules as it does). The exact run fails there too, and notes
  // it, so its furthest failure position ends at or past it, and what happens behind it cannot
  // reach the report: the lists and texts it reports are those of that position, and a rule
  // notes failures only where it starts. So the memoised exact run after a failed fast run takes
  // it as its failure floor: behind the floor, it skips by first byte (skips_at), keeps rules out
  // of the failure lists and notes no expected texts. (Behind the floor the lists it keeps
  // differ from the plain run's, but only while the furthest position is behind it too; from
  // the floor on, every rule and note is the same in both.)
  std::size_t failed_start = 0;
  std::size_t failure_floor = 0;  // 0 but in the exact run after a failed fast run

  std::size_t remaining() const { return input.size() - pos; }
};

// Moves the matches of live memo entries at or past `length` out of State::nodes (see MemoEntry).
void keep_memo_nodes(State& s, std::size_t length);

// Drops the recorded matches from index `length` on; every backtrack goes through here.
inline void truncate_nodes(State& s, std::size_t length) {
  if (s.nodes.size() <= length) return;  // most failures recorded nothing
  if (s.memo != nullptr && !s.memo->live_roots.empty()) {
    const MemoEntry& last = s.memo->entries[s.memo->live_roots.back()];
    if (last.nodes_begin + last.nodes_count > length) keep_memo_nodes(s, length);
  }
  s.nodes.erase(s.nodes.begin() + static_cast<std::ptrdiff_t>(length), s.nodes.end());
}

// ---- Characters ----

// Byte length of the UTF-8 character starting at `pos` (pos < input.size()). A byte that does
// not start a well-formed sequence counts as one character, so ASCII bytes are always
// characters of their own and a direct search for an ASCII text agrees with a character walk.
inline std::size_t char_length(std::string_view input, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(input[pos]);
  std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (length == 1 || pos + length > input.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(input[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

inline bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A string literal usable as a template argument: lit<"MATCH">.
template <std::size_t N>
struct Text {
  char chars[N - 1];
  constexpr Text(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i + 1 < N; ++i) chars[i] = s[i];
  }
  static constexpr std::size_t size = N - 1;
  constexpr std::string_view view() const { return {chars, size}; }
};

// ---- First bytes ----

// What the fast run knows of an expression before running it, from the byte at the position it
// would start at (the "current byte"; the end of the text counts as one more value, kEnd):
// `reach` holds every byte at which a run may consume something, anywhere inside it (lookaheads
// included, though they give the bytes back); `empty` every value at which it may succeed
// consuming nothing. At a current byte in neither, a run fails consuming nothing, and every
// `nested` level it enters is entered at its start position, at most `nesting` of them. So the
// fast run skips it there (exactly: that run records no failures), unless the nesting bound
// could be reached. Every combinator has `static constexpr Starts starts()`, computed from its
// operands at compile time; a rule's from its body, which is finite as no rule of the grammar
// can reach itself without consuming.
struct Starts {
  static constexpr unsigned kEnd = 256;
  std::array<std::uint64_t, 4> reach{};
  std::array<std::uint64_t, 5> empty{};  // bit kEnd: at the end of the text
  std::size_t nesting = 0;

  static constexpr Starts bytes(unsigned char low, unsigned char high) {
    Starts out;
    for (unsigned c = low; c <= high; ++c) out.reach[c / 64] |= std::uint64_t{1} << (c % 64);
    return out;
  }
  static constexpr Starts byte(char c) {
    return bytes(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
  }
  static constexpr Starts byte_folded(char c) {  // an ASCII letter in either case
    const char lower = fold_ascii(c);
    return lower >= 'a' && lower <= 'z' ? byte(lower) | byte(static_cast<char>(lower - 32))
                                        : byte(c);
  }
  static constexpr Starts any_empty() {  // consumes nothing, succeeds anywhere
    Starts out;
    for (auto& word : out.empty) word = ~std::uint64_t{0};
    return out;
  }
  constexpr bool can_be_empty() const {
    for (const auto word : empty) {
      if (word != 0) return true;
    }
    return false;
  }
  constexpr Starts operator|(const Starts& other) const {
    Starts out;
    for (std::size_t i = 0; i < 4; ++i) out.reach[i] = reach[i] | other.reach[i];
    for (std::size_t i = 0; i < 5; ++i) out.empty[i] = empty[i] | other.empty[i];
    out.nesting = nesting > other.nesting ? nesting : other.nesting;
    return out;
  }
  // Whether a run may do anything but fail consuming nothing, with `value` current (kEnd at
  // the end of the text).
  constexpr bool admits(unsigned value) const {
    const std::uint64_t bit = std::uint64_t{1} << (value % 64);
    return (value < kEnd && (reach[value / 64] & bit) != 0) || (empty[value / 64] & bit) != 0;
  }
  // Everything that runs anywhere: not worth testing.
  constexpr bool admits_all() const {
    for (unsigned value = 0; value <= kEnd; ++value) {
      if (!admits(value)) return false;
    }
    return true;
  }
};

// One cached set per expression type; evaluated where a run first needs it, when every rule of
// the grammar is complete.
template <typename E>
inline constexpr Starts kStartsOf = E::starts();

// ---- Terminals (never recorded, never in error lists) ----

// The exact run's note of a literal or keyword `text` that failed at the current position
// outside any lookahead: what a user could write there, in plain words beside the rule names of
// a syntax error (`expected_texts_at`). Notes below the furthest failure position are dropped.
void note_expected_text(State& s, std::string_view text);

// The texts noted at `pos`, each once, in the order first noted.
std::vector<std::string_view> expected_texts_at(const State& s, std::size_t pos);

// Exact literal, byte-wise, never noted: for the literals that only stand inside tokens and the
// skip, which the fast run meets most often.
template <Text T>
struct plain_lit {
  static_assert(T.size > 0);
  static constexpr Starts starts() { return Starts::byte(T.chars[0]); }
  static bool match(State& s) {
    if (s.remaining() < T.size) return false;
    for (std::size_t i = 0; i < T.size; ++i) {  // literals are short: no call to memcmp
      if (s.input[s.pos + i] != T.chars[i]) return false;
    }
    s.pos += T.size;
    return true;
  }
};

// Exact literal, byte-wise. Punctuation of the phrase structure is noted where it fails; inside
// a token (atomic mode: names, numbers, parameters) it is not: the token's rule stands for it.
template <Text T>
struct lit {
  static_assert(T.size > 0);
  static constexpr Starts starts() { return Starts::byte(T.chars[0]); }
  static bool match(State& s) {
    if (plain_lit<T>::match(s)) return true;
    if (s.exact) [[unlikely]] missing(s);
    return false;
  }
  [[gnu::cold, gnu::noinline]] static void missing(State& s) {
    if (!s.atomic) note_expected_text(s, T.view());
  }
};

// Case-insensitive literal: ASCII letters fold to lower case on both sides, nothing else folds;
// the match must end on a character boundary.
template <Text T>
struct ilit {
  static_assert(T.size > 0);
  static constexpr Starts starts() { return Starts::byte_folded(T.chars[0]); }
  static bool match(State& s) {
    if (s.remaining() < T.size) return false;
    for (std::size_t i = 0; i < T.size; ++i) {
      if (fold_ascii(s.input[s.pos + i]) != fold_ascii(T.chars[i])) return false;
    }
    const std::size_t end = s.pos + T.size;
    if (end < s.input.size() && is_continuation_byte(s.input[end])) return false;
    s.pos = end;
    return true;
  }
};

// The first of a list of case-insensitive literals that matches, in list order: one choice of
// ilit over the words, done by trying only the words that start with the text's first letter.
// `Words` is a constexpr array of std::string_view holding ASCII words.
template <const auto& Words>
struct ilit_first_of {
  static constexpr std::size_t kCount = std::size(Words);
  static_assert(kCount < 256);
  // The word indices grouped by folded first byte, list order kept within a group.
  struct Index {
    std::array<std::uint8_t, 257> begin{};
    std::array<std::uint8_t, kCount> words{};
  };
  static constexpr Index kIndex = [] {
    Index index;
    std::size_t next = 0;
    for (std::size_t c = 0; c < 256; ++c) {
      index.begin[c] = static_cast<std::uint8_t>(next);
      for (std::size_t w = 0; w < kCount; ++w) {
        if (static_cast<unsigned char>(fold_ascii(Words[w][0])) == c) {
          index.words[next++] = static_cast<std::uint8_t>(w);
        }
      }
    }
    index.begin[256] = static_cast<std::uint8_t>(next);
    return index;
  }();
  static constexpr Starts starts() {
    Starts out;
    for (const std::string_view word : Words) out = out | Starts::byte_folded(word[0]);
    return out;
  }

  static bool match(State& s) {
    const std::size_t length = match_length(s.input, s.pos);
    s.pos += length;
    return length != 0;
  }

  // The length of the word `match` takes at `pos` in `text`, or 0 where none matches.
  static std::size_t match_length(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto first = static_cast<unsigned char>(fold_ascii(text[pos]));
    for (std::size_t i = kIndex.begin[first]; i < kIndex.begin[first + 1]; ++i) {
      const std::string_view word = Words[kIndex.words[i]];
      if (matches_at(text, pos, word)) return word.size();
    }
    return 0;
  }

  // ilit<word>::match at `pos`, its first byte already compared
  static bool matches_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (fold_ascii(text[pos + i]) != fold_ascii(word[i])) return false;
    }
    const std::size_t end = pos + word.size();
    return end >= text.size() || !is_continuation_byte(text[end]);
  }
};

// One ASCII character in [Low, High].
template <char Low, char High>
struct range {
  static constexpr Starts starts() {
    return Starts::bytes(static_cast<unsigned char>(Low), static_cast<unsigned char>(High));
  }
  static bool match(State& s) {
    if (s.pos >= s.input.size()) return false;
    const char c = s.input[s.pos];
    if (c < Low || c > High) return false;
    ++s.pos;
    return true;
  }
};

// ( A1 | A2 | ... ) ~ ( B1 | B2 | ... )* over one-byte alternatives, inside atomic rules (where
// seq and star run no skip): one byte that `First` holds, then as many as follow that `Rest`
// holds (each a constexpr std::array<bool, 256>).
template <const auto& First, const auto& Rest>
struct bytes_run {
  static constexpr Starts starts() {
    Starts out;
    for (unsigned c = 0; c < 256; ++c) {
      if (First[c]) out.reach[c / 64] |= std::uint64_t{1} << (c % 64);
    }
    return out;
  }
  static bool match(State& s) {
    const std::string_view text = s.input;
    std::size_t pos = s.pos;
    if (pos >= text.size() || !First[static_cast<unsigned char>(text[pos])]) return false;
    ++pos;
    while (pos < text.size() && Rest[static_cast<unsigned char>(text[pos])]) ++pos;
    s.pos = pos;
    return true;
  }
};

// ANY_CHAR: one UTF-8 character; fails only at the end of the text.
struct any_char {
  static constexpr Starts starts() { return Starts::bytes(0, 255); }
  static bool match(State& s) {
    if (s.pos >= s.input.size()) return false;
    s.pos += char_length(s.input, s.pos);
    return true;
  }
};

// ( !T ~ ANY_CHAR )* inside atomic mode, done as a direct search for T: stops in front of the
// next T, or at the end of the text. Never fails.
template <Text T>
struct any_until {
  static constexpr Starts starts() { return Starts::bytes(0, 255) | Starts::any_empty(); }
  static bool match(State& s) {
    const std::size_t found = s.input.find(T.view(), s.pos);
    s.pos = found == std::string_view::npos ? s.input.size() : found;
    return true;
  }
};

struct start_of_input {
  static constexpr Starts starts() { return Starts::any_empty(); }
  static bool match(State& s) { return s.pos == 0; }
};

struct end_of_input {
  static constexpr Starts starts() {
    Starts out;
    out.empty[Starts::kEnd / 64] = std::uint64_t{1} << (Starts::kEnd % 64);
    return out;
  }
  static bool match(State& s) { return s.pos == s.input.size(); }
};

// ---- Combinators ----

// Whether the fast run skips E at position `pos`: E would fail there consuming nothing (see
// Starts). A skip that stands for entered `nested` levels still counts them in the peak, as the
// memo's nesting figures are of runs that entered them.
template <typename E>
inline bool fails_at_first_byte(State& s, std::size_t pos) {
  static constexpr Starts kStarts = kStartsOf<E>;
  if constexpr (kStarts.admits_all()) {
    return false;
  } else {
    // one byte per value: a look-up is a load, with no shifts
    static constexpr std::array<bool, Starts::kEnd + 1> kAdmitted = [] {
      std::array<bool, Starts::kEnd + 1> admitted{};
      for (unsigned value = 0; value <= Starts::kEnd; ++value) {
        admitted[value] = kStarts.admits(value);
      }
      return admitted;
    }();
    if (kAdmitted[pos < s.input.size() ? static_cast<unsigned char>(s.input[pos]) : Starts::kEnd]) {
      return false;
    }
    if constexpr (kStarts.nesting > 0) {
      if (s.nesting + kStarts.nesting > kMaxNestingDepth) return false;  // would end the run
      s.peak_nesting = std::max(s.peak_nesting, s.nesting + kStarts.nesting);
    }
    return true;
  }
}

template <typename E>
inline bool fails_at_first_byte(State& s) {
  return fails_at_first_byte<E>(s, s.pos);
}

// Whether a run skips what fails at `pos` consuming nothing: the fast run anywhere; the exact run
// behind the furthest failure position or the failure floor, where a failure and a note of an
// expected text change nothing. Only the memoised exact run does; the plain one stays the
// reference. (The exact run's rule entry tests only behind the floor, out of line: under
// AddressSanitizer its frames would otherwise exceed the nesting bound's stack.)
inline bool skips_at(const State& s, std::size_t pos) {
  return !s.exact || (s.memo != nullptr && (pos < s.furthest || pos < s.failure_floor));
}

// The WHITESPACE characters, each one byte.
constexpr bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes WHITESPACE or COMMENT can start with (see grammar.cpp); the skip moves over nothing
// at any other byte, so it is not run there.
inline constexpr auto kSkipStarts = [] {
  std::array<bool, 256> starts{};
  for (unsigned c = 0; c < 256; ++c) starts[c] = is_whitespace(static_cast<char>(c)) || c == '/';
  return starts;
}();

inline constexpr Starts kSkipStartSet = [] {
  Starts starts;
  for (unsigned c = 0; c < 256; ++c) {
    if (kSkipStarts[c]) starts = starts | Starts::byte(static_cast<char>(c));
  }
  return starts;
}();

// Remembers where the implicit skip from the current position ends; the position stays.
// Defined with the grammar, where WHITESPACE and COMMENT are.
void skip_and_remember(State& s);

// The position the implicit skip reaches from the current one outside atomic mode. The skip
// depends on nothing but where it starts, so the last one that moved is remembered: after an
// operand, each level of an expression skips from the same place to try its operator.
[[gnu::always_inline]] inline std::size_t skipped_position_non_atomic(State& s) {
  if (s.pos != s.skip_from) {
    if (s.pos >= s.input.size() || !kSkipStarts[static_cast<unsigned char>(s.input[s.pos])]) {
      return s.pos;
    }
    skip_and_remember(s);
  }
  return s.skip_to;
}

// The same in any mode: no skip in atomic mode.
[[gnu::always_inline]] inline std::size_t skipped_position(State& s) {
  return s.atomic ? s.pos : skipped_position_non_atomic(s);
}

[[gnu::always_inline]] inline void skip_if_non_atomic(State& s) { s.pos = skipped_position(s); }

// Marks to undo a failed sequence: the position and the number of recorded matches.
struct Rewind {
  State& s;
  std::uint32_t pos = static_cast<std::uint32_t>(s.pos);
  std::uint32_t nodes = static_cast<std::uint32_t>(s.nodes.size());
  bool undo() const {
    s.pos = pos;
    truncate_nodes(s, nodes);
    return false;
  }
};

// e1 ~ e2 ~ ...: the elements in order, with the implicit skip between them.
template <typename First, typename... Rest>
struct seq {
  // Consumes at the current byte where First does, or where First matches empty and the skip
  // or the rest consumes there; matches empty where all do.
  static constexpr Starts starts() {
    Starts out = First::starts();
    if constexpr (sizeof...(Rest) > 0) {
      if (out.can_be_empty()) {
        const Starts rest = seq<Rest...>::starts();
        for (std::size_t i = 0; i < 4; ++i) {
          out.reach[i] |= out.empty[i] & (kSkipStartSet.reach[i] | rest.reach[i]);
        }
        for (std::size_t i = 0; i < 5; ++i) out.empty[i] &= rest.empty[i];
        if (rest.nesting > out.nesting) out.nesting = rest.nesting;
      }
    }
    return out;
  }
  static bool match(State& s) {
    Rewind rewind{s};
    if (!First::match(s)) return false;
    if (!((skip_if_non_atomic(s), Rest::match(s)) && ...)) return rewind.undo();
    return true;
  }
};

// e1 | e2 | ...: the first alternative that succeeds, never revisited.
template <typename... Alternatives>
struct choice {
  static constexpr Starts starts() { return (Alternatives::starts() | ...); }
  static bool match(State& s) {
    if constexpr (sizeof...(Alternatives) >= 3) {
      return match_admitted(s, std::index_sequence_for<Alternatives...>());
    } else {
      return (Alternatives::match(s) || ...);
    }
  }

  // Where the run skips (skips_at), it tries only the alternatives that the current byte admits
  // (see Starts): the others would fail consuming nothing. One that can enter `nested` levels
  // without consuming is always tried, as its own test also minds the nesting bound.
  template <std::size_t... I>
  static bool match_admitted(State& s, std::index_sequence<I...>) {
    static constexpr std::array<std::uint32_t, Starts::kEnd + 1> kAdmitting = [] {
      std::array<std::uint32_t, Starts::kEnd + 1> admitting{};
      for (unsigned value = 0; value <= Starts::kEnd; ++value) {
        admitting[value] = ((kStartsOf<Alternatives>.admits(value) ||
                                     kStartsOf<Alternatives>.nesting > 0
                                 ? std::uint32_t{1} << I
                                 : 0) |
                            ...);
      }
      return admitting;
    }();
    static_assert(sizeof...(Alternatives) <= 32);
    // one call of each alternative in the function, whatever the run: deep nesting costs no
    // more stack than one copy of their inlined code
    const std::uint32_t admitted =
        skips_at(s, s.pos) ? kAdmitting[s.pos < s.input.size()
                                            ? static_cast<unsigned char>(s.input[s.pos])
                                            : Starts::kEnd]
                           : ~std::uint32_t{0};
    return ((((admitted >> I) & 1) != 0 && Alternatives::match(s)) || ...);
  }
};

// e?
template <typename E>
struct opt {
  static constexpr Starts starts() { return E::starts() | Starts::any_empty(); }
  static bool match(State& s) {
    E::match(s);
    return true;
  }
};

// e*: greedy; each repetition after the first is the skip and e, undone together on failure.
// A repetition that consumes nothing ends the loop (no body of this grammar does so).
template <typename E>
struct star {
  static constexpr Starts starts() { return E::starts() | Starts::any_empty(); }
  static bool match(State& s) {
    if (!E::match(s)) return true;
    for (;;) {
      const std::size_t next = skipped_position(s);
      // where the run skips (skips_at), it stops where E cannot start, without entering it
      if (skips_at(s, next) && fails_at_first_byte<E>(s, next)) return true;
      Rewind rewind{s};
      s.pos = next;
      if (!E::match(s)) {  // a failed E left the matches as they were
        s.pos = rewind.pos;
        return true;
      }
      if (s.pos == rewind.pos) {
        rewind.undo();
        return true;
      }
    }
  }
};

// e+ is e ~ e*: the skip after the first e stands even when no second e follows.
template <typename E>
struct plus : seq<E, star<E>> {};

// Lookahead: runs the operand in the given mode, then restores position, matches and mode.
template <typename E, bool Positive>
struct lookahead {
  // Consumes where its operand does (and gives it back); matches empty where the operand can
  // match at all, or anywhere when negative.
  static constexpr Starts starts() {
    const Starts operand = E::starts();
    Starts out = Positive ? operand : Starts::any_empty();
    out.reach = operand.reach;
    out.nesting = operand.nesting;
    if (Positive) {
      for (std::size_t i = 0; i < 4; ++i) out.empty[i] |= operand.reach[i];
    }
    return out;
  }
  static bool match(State& s) {
    const Lookahead saved = s.lookahead;
    if (Positive) {
      s.lookahead = saved == Lookahead::negative ? Lookahead::negative : Lookahead::positive;
    } else {
      s.lookahead = saved == Lookahead::negative ? Lookahead::positive : Lookahead::negative;
    }
    Rewind rewind{s};
    const bool matched = E::match(s);
    rewind.undo();
    s.lookahead = saved;
    return matched == Positive;
  }
};

template <typename E>
struct at : lookahead<E, true> {};

template <typename E>
struct not_at : lookahead<E, false> {};

// The body of a rule that nests (expressions): counts the depth and ends the whole run with
// the nesting error once it passes kMaxNestingDepth, before the stack could run out.
template <typename E>
struct nested {
  static constexpr Starts starts() {
    Starts out = E::starts();
    ++out.nesting;
    return out;
  }
  static bool match(State& s) {
    if (s.nesting >= kMaxNestingDepth) {
      s.too_deep = true;
      s.fast = false;
      s.failure_floor = 0;  // from here every rule entry fails at once (rule_of_kind::match)
      return false;
    }
    ++s.nesting;
    if (s.nesting > s.peak_nesting) s.peak_nesting = s.nesting;
    const bool matched = E::match(s);
    --s.nesting;
    return matched;
  }
};

// ---- Rules ----

// Entry and exit of every normal and atomic rule; the single place a per-rule hook belongs.
void enter_rule(State& s, Rule rule, bool atomic_body);
bool leave_rule(State& s, bool matched);
// Records the start of a rule's match (fast run); out of line, so that the recursion's frames
// hold no temporary match.
void open_match(State& s, Rule rule);
// Records the end of the match at `index`, which holds the matches recorded since.
inline void close_match(State& s, std::size_t index) {
  MatchNode& node = s.nodes[index];
  node.end = static_cast<std::uint32_t>(s.pos);
  node.subtree_end = static_cast<std::uint32_t>(s.nodes.size());
}

template <Rule R, bool AtomicBody, typename Body>
struct rule_of_kind {
  static constexpr Rule id = R;
  static constexpr bool kRuleBody = true;  // a rule, whose body another rule may run in place
  static constexpr Starts starts() { return Body::starts(); }
  // Behind the failure floor the exact run enters a rule as the fast run does (see
  // State::failed_start): the rule's own outcome reaches no report, and its body keeps the books
  // wherever it reaches the floor. (A precedence level there goes through match_exact, as the
  // fast run's descent skips operators by their first byte, also past the floor.)
  static bool match(State& s) {
    if (s.fast || s.pos < s.failure_floor) [[likely]] return match_fast(s);
    return !s.too_deep && match_exact(s);
  }

  // Out of line, so that the body is inlined once per function and deep nesting costs no more
  // machine stack than one run's frames. Behind the failure floor (a precedence level), the rule
  // is skipped where its first byte rules it out, and kept out of the failure lists.
  [[gnu::noinline]] static bool match_exact(State& s) {
    if (s.pos < s.failure_floor && fails_behind_floor(s)) return false;
    enter_rule(s, R, AtomicBody);
    return leave_rule(s, Body::match(s));
  }

  // Out of line: the test inline made the exact run's frames larger (its body no longer inlined).
  [[gnu::noinline]] static bool fails_behind_floor(State& s) {
    return fails_at_first_byte<Body>(s);
  }

  // Entry and exit without the bookkeeping, inline and with nothing on the rule stack. A body
  // that fails has already restored the position and the matches, so only this rule's own
  // match is left to settle.
  static bool match_fast(State& s) {
    if (fails_at_first_byte<Body>(s)) return false;
    ++s.rule_invocations;
    if (s.lookahead != Lookahead::none || s.atomic) return run_body(s);  // not recording
    const std::size_t index = s.nodes.size();
    open_match(s, R);
    if (!run_body(s)) {
      truncate_nodes(s, index);
      if (s.pos > s.failed_start) s.failed_start = s.pos;
      return false;
    }
    close_match(s, index);
    return true;
  }

  static bool run_body(State& s) {
    if constexpr (AtomicBody) {
      const bool atomic_before = s.atomic;
      s.atomic = true;
      const bool matched = run_atomic_body(s);
      s.atomic = atomic_before;
      return matched;
    } else {
      return Body::match(s);
    }
  }

  // A body that is another rule (variable: identifier, label_name: symbolic_name) records
  // nothing in atomic mode: the fast run counts its entry and runs its body in place. Its first
  // byte need not be tested (what it rules out fails consuming nothing anyway), as no such rule
  // enters nested levels.
  static bool run_atomic_body(State& s) {
    if constexpr (requires { Body::kRuleBody; } && kStartsOf<Body>.nesting == 0) {
      ++s.rule_invocations;
      return Body::run_body(s);
    } else {
      return Body::match(s);
    }
  }
};

// Runs its body in the current atomicity; records one match with the matches of the rules it
// invoked as inner matches.
template <Rule R, typename Body>
struct normal : rule_of_kind<R, false, Body> {};

// Runs its body in atomic mode: no skip inside and no inner matches; the rule itself records.
template <Rule R, typename Body>
struct atomic : rule_of_kind<R, true, Body> {};

// A level of a precedence chain: a normal rule whose body is a sequence holding the next level
// (or_expr ~ ( or_kw ~ xor_expr )*, "-"? ~ postfix_expr), or the chain's last level, whose body
// is anything else (atom). In the fast run, where it records, a level entered from outside the
// chain descends through the levels below it in one function: each opens its match and runs its
// body with the next level inlined, then closes once that level is done, from the innermost
// outwards. That skips the per-level entry, which tests the first byte, the mode and the room
// for a match again at every level, and a call per level; an operator repetition that cannot
// start at the byte after the operand is not entered at all (`match_in_chain`). It records the
// same matches in the same order as the rules one by one: a level fails only where the level
// below it fails, and then the whole descent fails back to where it started. A level entered
// below would have failed consuming nothing where its first byte rules it out, so not testing
// it changes nothing (the nesting bound is minded as `fails_at_first_byte` does: a level that
// can enter nested levels without consuming is run, never skipped).
template <typename Body>
struct chain_body;

template <Rule R, typename Body>
struct chain_level : rule_of_kind<R, false, Body> {
  using base = rule_of_kind<R, false, Body>;
  static constexpr bool kChainLevel = true;

  static bool match(State& s) {
    if (s.fast) [[likely]] return match_chain(s);
    return !s.too_deep && base::match_exact(s);
  }

  [[gnu::noinline]] static bool match_chain(State& s) {
    if (s.lookahead != Lookahead::none || s.atomic) return base::match_fast(s);  // not recording
    if (fails_at_first_byte<Body>(s)) return false;
    // the descent enters each level below, whatever it meets
    static constexpr std::uint64_t kLevels = levels();
    s.rule_invocations += kLevels;
    return descend(s);
  }

  // This level and those it descends to.
  static constexpr std::uint64_t levels() { return 1 + chain_body<Body>::levels_below(); }

  // The level's match and the levels below it, the mode known to record.
  [[gnu::always_inline]] static bool descend(State& s) {
    const std::size_t index = s.nodes.size();
    // Where only the level below can fail, a failed level has put back its start, this one's:
    // the start is then not kept.
    constexpr bool kKeepsStart = !chain_body<Body>::kStartsWithLevel;
    [[maybe_unused]] const auto start = static_cast<std::uint32_t>(s.pos);
    open_match(s, R);
    if (!chain_body<Body>::match(s)) {
      if constexpr (kKeepsStart) s.pos = start;
      if (s.pos > s.failed_start) s.failed_start = s.pos;
      truncate_nodes(s, index);
      return false;
    }
    close_match(s, index);
    return true;
  }
};

template <typename E>
concept ChainLevel = E::kChainLevel;

// What an optional or repeated element (opt, star) may match; void for anything else.
template <typename E>
struct optional_part {
  using type = void;
};
template <typename E>
struct optional_part<star<E>> {
  using type = E;
};
template <typename E>
struct optional_part<opt<E>> {
  using type = E;
};

// An element of a level's body: the next level descends inline; an optional or repeated element
// (the level's operators and operands, a sign, NOT) is entered only where its first byte admits
// it, else it matches empty, as it would; anything else runs as it is.
template <typename E>
[[gnu::always_inline]] inline bool match_in_chain(State& s) {
  if constexpr (ChainLevel<E>) {
    return E::descend(s);
  } else if constexpr (!std::is_void_v<typename optional_part<E>::type>) {
    return fails_at_first_byte<typename optional_part<E>::type>(s) || E::match(s);
  } else {
    return E::match(s);
  }
}

// A level's body in the descent: a sequence runs as `seq` does, with its next level inlined;
// on failure the level puts back the position and the matches, so the sequence need not.
template <typename Body>
struct chain_body : Body {  // a body of another kind runs as it is
  static constexpr bool kStartsWithLevel = false;
  static constexpr std::uint64_t levels_below() { return 0; }
};

// (The descent records, so it is not atomic: the skip runs between the elements.)
template <typename First, typename... Rest>
struct chain_body<seq<First, Rest...>> {
  // Whether the body fails only where the level below, which starts where it does, fails.
  static constexpr bool kStartsWithLevel =
      ChainLevel<First> && (!std::is_void_v<typename optional_part<Rest>::type> && ...);
  // The levels its elements descend to, each entered whatever it meets: what comes before a
  // level (a sign, NOT) never fails.
  static constexpr std::uint64_t levels_below() {
    std::uint64_t levels = 0;
    bool entered = true;
    const auto add = [&]<typename E>() {
      if constexpr (ChainLevel<E>) {
        if (!entered) throw "a level after an element that may fail";
        levels += E::levels();
        entered = false;
      } else {
        entered = entered && !std::is_void_v<typename optional_part<E>::type>;
      }
    };
    add.template operator()<First>();
    (add.template operator()<Rest>(), ...);
    return levels;
  }
  [[gnu::always_inline]] static bool match(State& s) {
    return match_in_chain<First>(s) &&
           ((s.pos = skipped_position_non_atomic(s), match_in_chain<Rest>(s)) && ...);
  }
};

// Memoisation of a rule by (rule, position, lookahead mode, atomicity): a repeated run at the
// same place replays the first run's outcome instead of parsing again, which keeps the cost of
// ordered choices that re-parse a shared prefix linear in the text.
//
// The replay is exact, failure lists included. The bookkeeping inside a run depends on the lists
// it finds only through their lengths, relative to what they were when each rule was entered,
// and a rule invoked below the furthest position leaves them alone. So the run starts on empty
// lists, and its effect is fixed by the furthest position F it ended with and the lists it built
// there: if it moved the furthest position they replace the lists it found, else they are
// appended to them. A replay where the furthest position is now F' > F changes nothing, F' == F
// appends the stored lists, F' < F moves to F with the stored lists. A run stopped by the
// nesting bound ends the parse and is not stored; a stored run is replayed only where it stays
// within the bound.

// The entry of a rule run in `mode` at `pos`, or null.
const MemoEntry* find_memo(const State& s, std::size_t pos, std::uint16_t mode);
bool replay_memo(State& s, const MemoEntry& entry);
// Stores a run that has no entry yet (one that passed the nesting bound on replay keeps its
// first entry).
void store_memo(State& s, std::uint16_t mode, std::size_t start, bool matched,
                std::size_t nodes_before, std::size_t nesting_used);
// The exact run's failure lists around a memoised run: set aside (the run starts on empty
// lists), then taken back with the run's lists appended, or dropped when the run moved the
// furthest position (its lists replace them).
void set_lists_aside(State& s);
void take_lists_back(State& s, bool furthest_moved);

// With `FromSecondEntry`, the fast run stores a run only where the rule is entered a second time
// at its position (in any mode): the first entry runs it as it is, and only marks the position.
// Most such rules (expressions) are entered once at each place, where a store is pure cost; a
// rule run once unstored, once stored and replayed from then on is still run at most twice per
// position, so the cost stays linear. The exact run stores every run.
template <typename R, bool FromSecondEntry = false>
struct memoised {
  static constexpr Starts starts() { return R::starts(); }
  static bool match(State& s) {
    // (one call of R for the runs that store nothing: R's code is inlined here once)
    if (s.memo == nullptr || s.too_deep || (FromSecondEntry && !s.exact && first_entry(s))) {
      return R::match(s);
    }
    if (skips_at(s, s.pos) && fails_at_first_byte<R>(s)) return false;
    const auto mode = static_cast<std::uint16_t>((static_cast<unsigned>(R::id) << 3) |
                                                 (static_cast<unsigned>(s.lookahead) << 1) |
                                                 (s.atomic ? 1u : 0u));
    const MemoEntry* entry = find_memo(s, s.pos, mode);
    if (entry != nullptr && s.nesting + entry->nesting_used <= kMaxNestingDepth) {
      return replay_memo(s, *entry);
    }
    const bool store = entry == nullptr;
    const std::size_t start = s.pos, nodes_before = s.nodes.size(), furthest_before = s.furthest;
    if (s.exact) set_lists_aside(s);  // the fast run has no failure lists
    const std::size_t peak_before = s.peak_nesting, nesting_before = s.nesting;
    s.peak_nesting = s.nesting;
    const bool matched = R::match(s);
    const std::size_t nesting_used = s.peak_nesting - nesting_before;
    if (peak_before > s.peak_nesting) s.peak_nesting = peak_before;
    if (s.too_deep) return matched;  // the run ends with the nesting error; lists no longer matter
    if (store) store_memo(s, mode, start, matched, nodes_before, nesting_used);
    if (s.exact) take_lists_back(s, s.furthest != furthest_before);
    return matched;
  }

  // Marks the current position entered; whether it was not yet.
  static bool first_entry(State& s) {
    std::vector<std::uint64_t>& entered = s.memo->entered;
    if (entered.empty()) entered.assign(s.input.size() / 64 + 1, 0);
    std::uint64_t& word = entered[s.pos / 64];
    const std::uint64_t bit = std::uint64_t{1} << (s.pos % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }
};

// Runs its body in atomic mode; never records and never appears in error lists.
template <typename Body>
struct silent {
  static constexpr Starts starts() { return Body::starts(); }
  static bool match(State& s) {
    const bool atomic_before = s.atomic;
    s.atomic = true;
    const bool matched = Body::match(s);
    s.atomic = atomic_before;
    return matched;
  }
};

}  // namespace tessark::peg
