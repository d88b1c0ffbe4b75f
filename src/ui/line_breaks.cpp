#include "ui/line_breaks.hpp"

namespace kronvel {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The end of the UTF-8 character that starts at i.
std::size_t next_char(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

void break_paragraph(std::string_view p, float width, const std::function<float(std::string_view)>& measure,
                     std::vector<std::string_view>& lines) {
  const std::size_t first_line = lines.size();
  std::size_t start = 0;
  while (start < p.size()) {
    // As many words as fit, with the spaces between them.
    std::size_t end = start;
    for (std::size_t i = start; i < p.size();) {
      std::size_t word = i;
      while (word < p.size() && is_space(p[word])) ++word;
      std::size_t word_end = word;
      while (word_end < p.size() && !is_space(p[word_end])) ++word_end;
      if (word_end == word || measure(p.substr(start, word_end - start)) > width) break;
      end = i = word_end;
    }
    if (end == start) {
      if (is_space(p[start])) {  // spaces before a word that does not fit after them
        while (start < p.size() && is_space(p[start])) ++start;
        continue;
      }
      // Not even the word alone fits: as many of its characters as do, one at least.
      end = next_char(p, start);
      while (end < p.size() && !is_space(p[end])) {
        const std::size_t more = next_char(p, end);
        if (measure(p.substr(start, more - start)) > width) break;
        end = more;
      }
    }
    lines.push_back(p.substr(start, end - start));
    start = end;
    while (start < p.size() && is_space(p[start])) ++start;
  }
  if (lines.size() == first_line) lines.push_back({});  // spaces only
}

}  // namespace

std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t eol = text.find('\n');
    std::string_view paragraph = text.substr(0, eol);
    if (paragraph.ends_with('\r')) paragraph.remove_suffix(1);
    break_paragraph(paragraph, width, measure, lines);
    if (eol == std::string_view::npos) return lines;
    text.remove_prefix(eol + 1);
  }
}

}  // namespace kronvel
