// The syntax error of a failed run and its six-line report.
#include <algorithm>
#include <string>
#include <utility>

#include "parser/grammar.hpp"
#include "parser/peg.hpp"

namespace tessark {
namespace {

void sort_unique(std::vector<Rule>& rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

// One name; "a or b"; "a, b, or c"; appended to `out`.
void list_rules(const std::vector<Rule>& rules, std::string& out) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) {
      if (rules.size() == 2) {
        out += " or ";
      } else {
        out += i + 1 == rules.size() ? ", or " : ", ";
      }
    }
    out += rule_name(rules[i]);
  }
}

// The line of `position`, from after the previous "\n" up to and including the next one.
// Line breaks are made visible when the position itself is on one, and dropped otherwise.
std::string line_text_at(std::string_view text, std::size_t position) {
  const std::size_t previous_break =
      position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t begin = previous_break == std::string_view::npos ? 0 : previous_break + 1;
  const std::size_t next_break = position < text.size() ? text.find('\n', position)
                                                        : std::string_view::npos;
  const std::size_t end = next_break == std::string_view::npos ? text.size() : next_break + 1;
  const bool on_break = position < text.size() && (text[position] == '\n' || text[position] == '\r');
  // a "\n" only ends the line; a "\r" may stand anywhere in it
  const std::string_view line = text.substr(begin, end - begin);
  const std::size_t stop = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
  std::string out;
  out.reserve(line.size() + 6);
  std::size_t copied = 0;  // the bytes of `line` before it are in `out`
  for (std::size_t at = line.find('\r'); at < stop; at = line.find('\r', at + 1)) {
    out.append(line.data() + copied, at - copied);
    if (on_break) out += "\u240D";
    copied = at + 1;
  }
  out.append(line.data() + copied, stop - copied);
  if (stop < line.size() && on_break) out += "\u240A";
  return out;
}

}  // namespace

SyntaxError syntax_error_at(std::string_view text, std::size_t position, std::vector<Rule> expected,
                            std::vector<Rule> unexpected) {
  sort_unique(expected);
  sort_unique(unexpected);
  position = std::min(position, text.size());
  // A line ends at each "\n" before the position ("\r\n" ends one, a lone "\r" none); no
  // character holds a "\n" byte, so the columns count from the last one.
  std::size_t line = 1, line_start = 0;
  for (std::size_t at = text.find('\n'); at < position; at = text.find('\n', at + 1)) {
    ++line, line_start = at + 1;
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < position; ++column) {
    i += peg::char_length(text, i);
  }
  return SyntaxError{std::move(expected), std::move(unexpected), position, line, column,
                     line_text_at(text, position), {}};
}

std::string SyntaxError::message() const {
  std::string out;
  append_message(out);
  return out;
}

void SyntaxError::append_message(std::string& out) const {
  if (unexpected.empty() && expected.empty()) {
    out += "unknown parsing error";
    return;
  }
  if (!unexpected.empty()) {
    out += "unexpected ";
    list_rules(unexpected, out);
    if (!expected.empty()) out += "; ";
  }
  if (!expected.empty()) {
    out += "expected ";
    list_rules(expected, out);
  }
}

std::string SyntaxError::report() const {
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  std::string out;
  out.reserve(6 * gutter.size() + 2 * line_text.size() + 64 +
              24 * (expected.size() + unexpected.size()));
  out.append(gutter).append("--> ").append(number).append(":").append(std::to_string(column));
  out.append("\n").append(gutter).append(" |\n");
  out.append(number).append(" | ").append(line_text).append("\n");
  out.append(gutter).append(" | ");
  // the underline: a space (or the tab) for each character before the column, then the caret
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line_text.size() && characters + 1 < column; ++characters) {
    const char c = line_text[i];
    out += c == '\t' ? '\t' : ' ';
    i += peg::char_length(line_text, i);
  }
  out.append("^---\n");
  out.append(gutter).append(" |\n");
  out.append(gutter).append(" = ");
  append_message(out);
  return out;
}

}  // namespace tessark
