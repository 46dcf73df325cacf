// Rule entry and exit of the PEG runtime: match recording and the furthest-failure bookkeeping.
#include "parser/peg.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tessark::peg {
namespace {

std::uint64_t total_at(const State& s, std::size_t pos) {
  return s.furthest == pos ? s.expected.size() + s.unexpected.size() : 0;
}

// Notes rule R at position P in the error lists. The furthest position only moves forward; at
// it, a rule whose inner rules left exactly one new entry is represented by that entry, and
// otherwise replaces what its inner rules added.
void track(State& s, const RuleEntry& entry, bool failed) {
  if (s.atomic) return;  // invoked from inside an atomic rule
  const std::size_t p = entry.start;
  if (total_at(s, p) == entry.e0 + entry.u0 + 1) return;
  if (s.furthest == p) {
    s.expected.truncate(entry.e0);
    s.unexpected.truncate(entry.u0);
  } else if (p > s.furthest) {
    s.expected.clear();
    s.unexpected.clear();
    s.furthest = p;
  }
  if (p == s.furthest) (failed ? s.expected : s.unexpected).push(entry.rule);
}

// Where the memo keeps these two lists' first entries (expected, then unexpected): appended to
// Memo::failures, unless the entries just before the end are the same (consecutive runs often
// end with the same lists), which are then shared.
std::uint32_t stored_failures(Memo& memo, const FailureList& expected,
                              const FailureList& unexpected) {
  const auto& e = expected.firsts();
  const auto& u = unexpected.firsts();
  const std::size_t count = e.size() + u.size();
  const auto same = [](const FailureList::First& a, const FailureList::First& b) {
    return a.rule() == b.rule() && a.at() == b.at();
  };
  if (count <= memo.failures.size()) {
    const auto tail = memo.failures.end() - static_cast<std::ptrdiff_t>(count);
    if (std::equal(e.begin(), e.end(), tail, same) &&
        std::equal(u.begin(), u.end(), tail + static_cast<std::ptrdiff_t>(e.size()), same)) {
      return static_cast<std::uint32_t>(memo.failures.size() - count);
    }
  }
  const auto begin = static_cast<std::uint32_t>(memo.failures.size());
  memo.failures.insert(memo.failures.end(), e.begin(), e.end());
  memo.failures.insert(memo.failures.end(), u.begin(), u.end());
  return begin;
}

}  // namespace

void note_expected_text(State& s, std::string_view text) {
  // behind the furthest position or the floor, a note can reach no report
  if (s.lookahead != Lookahead::none || s.pos < s.furthest || s.pos < s.failure_floor) return;
  auto& notes = s.expected_texts;
  if (notes.size() == notes.capacity()) {  // before growing, drop what fell behind
    std::erase_if(notes, [&](const ExpectedText& note) { return note.pos < s.furthest; });
  }
  notes.push_back(ExpectedText{static_cast<std::uint32_t>(s.pos), text});
}

std::vector<std::string_view> expected_texts_at(const State& s, std::size_t pos) {
  // The texts listed are found again through a small open-addressed table of their indices in
  // `out`, by a hash of their first bytes and length; past half full it is no longer filled,
  // and a text not found there is compared with all those listed.
  constexpr std::size_t kSlots = 128;
  std::array<std::uint8_t, kSlots> slots{};  // index in `out` + 1; 0: empty
  const auto same = [](std::string_view a, std::string_view b) {  // short texts: no call
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  };
  std::vector<std::string_view> out;
  out.reserve(16);
  for (const ExpectedText& note : s.expected_texts) {
    if (note.pos != pos) continue;
    const std::string_view text = note.text;
    std::uint64_t key = text.size();
    for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
      key = key * 131 + static_cast<unsigned char>(text[i]);
    }
    std::size_t slot = (key * 0x9E3779B97F4A7C15u) >> 57;  // 7 bits: 0 .. kSlots - 1
    bool listed = false;
    for (; slots[slot] != 0; slot = (slot + 1) % kSlots) {
      if (same(out[slots[slot] - 1], text)) {
        listed = true;
        break;
      }
    }
    if (listed) continue;
    if (out.size() >= kSlots / 2) {  // the table is full enough: compare with all listed
      const auto is_text = [&](std::string_view seen) { return same(seen, text); };
      if (std::any_of(out.begin(), out.end(), is_text)) continue;
    } else {
      slots[slot] = static_cast<std::uint8_t>(out.size() + 1);
    }
    out.push_back(text);
  }
  return out;
}

namespace {

[[gnu::noinline]] void open_match_growing(State& s, Rule rule) {
  s.nodes.push_back(MatchNode{rule, static_cast<std::uint32_t>(s.pos), 0, 0});
}

[[gnu::noinline]] void enter_rule_growing(State& s, Rule rule, bool atomic_body) {
  s.rules.reserve(2 * s.rules.capacity() + 16);
  enter_rule(s, rule, atomic_body);
}

}  // namespace

void enter_rule(State& s, Rule rule, bool atomic_body) {
  // The growth out of line, as in open_match: what is left is stores.
  if (s.rules.size() == s.rules.capacity()) [[unlikely]] {
    enter_rule_growing(s, rule, atomic_body);
    return;
  }
  if (s.rules.size() >= s.rules.capacity()) __builtin_unreachable();
  ++s.rule_invocations;
  const bool at_furthest = s.furthest == s.pos;
  const bool recording = s.lookahead == Lookahead::none && !s.atomic;
  s.rules.push_back(RuleEntry{rule, recording, s.atomic, s.pos >= s.failure_floor,
                              static_cast<std::uint32_t>(s.pos),
                              static_cast<std::uint32_t>(s.nodes.size()),
                              at_furthest ? s.expected.size() : 0,
                              at_furthest ? s.unexpected.size() : 0});
  if (recording) open_match(s, rule);
  if (atomic_body) s.atomic = true;
}

void open_match(State& s, Rule rule) {
  // The growth out of line (the vector's own check left to see a full vector never comes):
  // what is left is a store and saves no registers.
  if (s.nodes.size() == s.nodes.capacity()) [[unlikely]] {
    open_match_growing(s, rule);
    return;
  }
  if (s.nodes.size() >= s.nodes.capacity()) __builtin_unreachable();
  s.nodes.push_back(MatchNode{rule, static_cast<std::uint32_t>(s.pos), 0, 0});
}

bool leave_rule(State& s, bool matched) {
  const RuleEntry& entry = s.rules.back();  // neither below touches the rule stack
  s.atomic = entry.atomic_before;
  if (matched) {
    if (entry.recording) close_match(s, entry.node_index);
  } else {
    s.pos = entry.start;
    truncate_nodes(s, entry.node_index);
  }
  // unless the run ends with the nesting error (the lists no longer matter), or the rule started
  // behind the failure floor (its failure reaches no report)
  if (!s.too_deep && entry.tracked && matched == (s.lookahead == Lookahead::negative)) {
    track(s, entry, !matched);
  }
  s.rules.pop_back();
  return matched;
}

const MemoEntry* find_memo(const State& s, std::size_t pos, std::uint16_t mode) {
  const Memo& memo = *s.memo;
  if (memo.first_at_pos.empty()) return nullptr;
  for (std::uint32_t i = memo.first_at_pos[pos]; i != MemoEntry::kNone;) {
    const MemoEntry& entry = memo.entries[i];
    if (entry.mode == mode) return &entry;
    i = entry.next_at_pos;
  }
  return nullptr;
}

void store_memo(State& s, std::uint16_t mode, std::size_t start, bool matched,
                std::size_t nodes_before, std::size_t nesting_used) {
  Memo& memo = *s.memo;
  if (memo.first_at_pos.empty()) memo.first_at_pos.assign(s.input.size() + 1, MemoEntry::kNone);
  const auto index = static_cast<std::uint32_t>(memo.entries.size());
  const std::uint32_t failures_begin =
      s.exact ? stored_failures(memo, s.expected, s.unexpected) : 0;  // none in the fast run
  MemoEntry& entry = memo.entries.emplace_back();  // built in place
  entry.next_at_pos = memo.first_at_pos[start];
  entry.end = static_cast<std::uint32_t>(s.pos);
  entry.origin = entry.nodes_begin = static_cast<std::uint32_t>(nodes_before);
  entry.nodes_count = static_cast<std::uint32_t>(s.nodes.size() - nodes_before);
  entry.furthest = static_cast<std::uint32_t>(s.furthest);
  entry.nesting_used = static_cast<std::uint32_t>(nesting_used);
  entry.first_child = entry.next_sibling = MemoEntry::kNone;
  entry.failures_begin = failures_begin;
  entry.mode = mode;
  entry.expected_count = static_cast<std::uint8_t>(s.expected.firsts().size());
  entry.unexpected_count = static_cast<std::uint8_t>(s.unexpected.firsts().size());
  entry.matched = matched;
  entry.live = entry.nodes_count > 0;
  entry.expected_length = s.expected.size();
  entry.unexpected_length = s.unexpected.size();
  memo.first_at_pos[start] = index;
  if (entry.live) {
    // The live entries recorded inside this run's matches become its children.
    while (!memo.live_roots.empty()) {
      MemoEntry& child = memo.entries[memo.live_roots.back()];
      if (child.nodes_begin + child.nodes_count <= nodes_before) break;
      child.next_sibling = entry.first_child;
      entry.first_child = memo.live_roots.back();
      memo.live_roots.pop_back();
    }
    memo.live_roots.push_back(index);
  }
}

// The lists change places with an empty pair kept from an earlier run, whose buffers the run
// then fills: a memoised run allocates nothing for its lists once the first runs have.
void set_lists_aside(State& s) {
  if (s.lists_aside_count == s.lists_aside.size()) s.lists_aside.emplace_back();
  auto& [expected, unexpected] = s.lists_aside[s.lists_aside_count++];
  std::swap(expected, s.expected);
  std::swap(unexpected, s.unexpected);
}

void take_lists_back(State& s, bool furthest_moved) {
  auto& [expected, unexpected] = s.lists_aside[--s.lists_aside_count];
  if (!furthest_moved) {
    expected.append(s.expected);
    unexpected.append(s.unexpected);
    std::swap(expected, s.expected);
    std::swap(unexpected, s.unexpected);
  }
  expected.clear();  // kept empty, with its buffer
  unexpected.clear();
}

void keep_memo_nodes(State& s, std::size_t length) {
  Memo& memo = *s.memo;
  std::vector<std::uint32_t>& pending = memo.pending;
  while (!memo.live_roots.empty()) {
    const std::uint32_t root = memo.live_roots.back();
    const std::uint32_t from = memo.entries[root].nodes_begin;
    if (from + memo.entries[root].nodes_count <= length) break;
    memo.live_roots.pop_back();
    const auto to = static_cast<std::uint32_t>(memo.nodes.size());
    memo.nodes.insert(memo.nodes.end(), s.nodes.begin() + from,
                      s.nodes.begin() + from + memo.entries[root].nodes_count);
    // The root and every live entry inside it now read from the copy, at the same offsets.
    pending.push_back(root);
    while (!pending.empty()) {
      MemoEntry& entry = memo.entries[pending.back()];
      pending.pop_back();
      entry.live = false;
      entry.nodes_begin = to + (entry.nodes_begin - from);
      for (std::uint32_t child = entry.first_child; child != MemoEntry::kNone;
           child = memo.entries[child].next_sibling) {
        pending.push_back(child);
      }
    }
  }
}

bool replay_memo(State& s, const MemoEntry& entry) {
  const Memo& memo = *s.memo;
  if (entry.matched) {
    const std::size_t base = s.nodes.size();
    if (entry.live) {
      s.nodes.resize(base + entry.nodes_count);  // before reading: the source is in s.nodes
      std::copy_n(s.nodes.data() + entry.nodes_begin, entry.nodes_count, s.nodes.data() + base);
    } else {
      const MatchNode* source = memo.nodes.data() + entry.nodes_begin;
      s.nodes.insert(s.nodes.end(), source, source + entry.nodes_count);
    }
    // the same matches, their subtree ends moved with them
    const std::uint32_t shift = static_cast<std::uint32_t>(base) - entry.origin;
    if (shift != 0) {
      for (std::size_t i = base; i < s.nodes.size(); ++i) s.nodes[i].subtree_end += shift;
    }
    s.pos = entry.end;
  }
  const FailureList::First* expected = memo.failures.data() + entry.failures_begin;
  const FailureList::First* unexpected = expected + entry.expected_count;
  if (s.furthest < entry.furthest) {
    s.furthest = entry.furthest;
    s.expected.clear();
    s.unexpected.clear();
  }
  if (s.furthest == entry.furthest) {
    s.expected.append(expected, entry.expected_count, entry.expected_length);
    s.unexpected.append(unexpected, entry.unexpected_count, entry.unexpected_length);
  }
  return entry.matched;
}

void Memo::clear(std::size_t max_bytes) {
  const std::size_t bytes = first_at_pos.capacity() * sizeof(first_at_pos[0]) +
                            entries.capacity() * sizeof(entries[0]) +
                            nodes.capacity() * sizeof(nodes[0]) +
                            failures.capacity() * sizeof(failures[0]) +
                            live_roots.capacity() * sizeof(live_roots[0]) +
                            pending.capacity() * sizeof(pending[0]) +
                            entered.capacity() * sizeof(entered[0]);
  if (bytes > max_bytes) {
    *this = Memo();
    return;
  }
  first_at_pos.clear();
  entries.clear();
  nodes.clear();
  failures.clear();
  live_roots.clear();
  pending.clear();
  entered.clear();
}

void FailureList::push(Rule rule) {
  if (!present(rule)) {
    // room for several at once: most lists that get one entry get a few
    if (firsts_.size() == firsts_.capacity()) firsts_.reserve(2 * firsts_.size() + 8);
    firsts_.emplace_back(rule, length_);
    set_present(rule, true);
  }
  ++length_;
}

void FailureList::truncate(std::uint64_t length) {
  if (length >= length_) return;
  while (!firsts_.empty() && firsts_.back().at() >= length) {
    set_present(firsts_.back().rule(), false);
    firsts_.pop_back();
  }
  length_ = length;
}

void FailureList::append(const First* firsts, std::size_t count, std::uint64_t length) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!present(firsts[i].rule())) {
      firsts_.emplace_back(firsts[i].rule(), length_ + firsts[i].at());
      set_present(firsts[i].rule(), true);
    }
  }
  length_ += length;
}

std::vector<Rule> FailureList::rules() const {
  std::vector<Rule> out;
  out.reserve(firsts_.size());
  for (const First& first : firsts_) out.push_back(first.rule());
  return out;
}

}  // namespace tessark::peg
