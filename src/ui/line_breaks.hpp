// Where a wrapped text breaks into lines.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

namespace kronvel {

// The lines of a text laid out at a width: its own line breaks end lines,
// and a line breaks at spaces only (Dear ImGui's wrapping also breaks after
// punctuation, inside "127.0.0.1"). The spaces at a break are dropped; a word
// longer than the whole line is broken inside, between characters.
// measure gives the width of a run of text on one line; a line is as wide as
// the sum of its runs (the fonts have no kerning). Each character is
// measured at most twice.
std::vector<std::string_view> break_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure);

}  // namespace kronvel
