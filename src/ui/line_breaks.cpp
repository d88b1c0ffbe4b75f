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

// Each word and each run of spaces is measured once, and the characters of a
// word longer than the line once more: a line's width is the sum of its
// pieces', so however long the words, the cost stays linear in the text.
class Paragraph {
 public:
  Paragraph(std::string_view p, float width, const std::function<float(std::string_view)>& measure,
            std::vector<std::string_view>& lines)
      : p_(p), width_(width), measure_(measure), lines_(lines) {}

  void lay_out() {
    const std::size_t first_line = lines_.size();
    for (std::size_t i = 0; i < p_.size();) {
      std::size_t word = i;
      while (word < p_.size() && is_space(p_[word])) ++word;
      std::size_t word_end = word;
      while (word_end < p_.size() && !is_space(p_[word_end])) ++word_end;
      if (word_end == word) break;  // spaces at the end
      const float spaces = word > i ? measure_(p_.substr(i, word - i)) : 0;
      const float w = measure_(p_.substr(word, word_end - word));
      i = word_end;
      // On an empty line only spaces that begin the paragraph come before a
      // word; they stay with it when both fit.
      if (line_width_ + spaces + w <= width_) {
        line_width_ += spaces + w;
        end_ = word_end;
        continue;
      }
      // The word starts a line; the spaces before it go.
      end_line();
      start_ = end_ = word;
      if (w <= width_) {
        line_width_ = w;
        end_ = word_end;
      } else {
        break_word(word_end);
      }
    }
    end_line();
    if (lines_.size() == first_line) lines_.push_back({});  // spaces only
  }

 private:
  void end_line() {
    if (end_ > start_) lines_.push_back(p_.substr(start_, end_ - start_));
    start_ = end_;
    line_width_ = 0;
  }

  // Not even the word alone fits: as many of its characters a line as do,
  // one at least. The last piece stays on the line for the words after it.
  void break_word(std::size_t word_end) {
    for (std::size_t c = start_; c < word_end;) {
      const std::size_t next = next_char(p_, c);
      const float w = measure_(p_.substr(c, next - c));
      if (end_ > start_ && line_width_ + w > width_) end_line();
      line_width_ += w;
      end_ = c = next;
    }
  }

  std::string_view p_;
  float width_;
  const std::function<float(std::string_view)>& measure_;
  std::vector<std::string_view>& lines_;
  std::size_t start_ = 0, end_ = 0;  // the line so far
  float line_width_ = 0;
};

}  // namespace

std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t eol = text.find('\n');
    std::string_view paragraph = text.substr(0, eol);
    if (paragraph.ends_with('\r')) paragraph.remove_suffix(1);
    Paragraph(paragraph, width, measure, lines).lay_out();
    if (eol == std::string_view::npos) return lines;
    text.remove_prefix(eol + 1);
  }
}

}  // namespace kronvel
