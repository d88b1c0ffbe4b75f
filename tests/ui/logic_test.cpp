/*
 * Tests the pure UI helpers with table-driven cases. They cover port text parsing and filtering,
 * the switch's eased motion, track colour and knob place, the status pill's width and
 * premultiplied fill, the last-result status line, and line breaking. Line breaking is checked
 * twice: once for the lines it yields, and once for how many characters its measure callback is
 * asked to size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/repeated.hpp"
#include "ui/line_breaks.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"

namespace kronvel {
namespace {

// Formats only the red, green and blue bytes as "#RRGGBB", dropping alpha, so colours compare with
// palette hex strings; '#', six digits and the terminator fit the buffer.
std::string hex(ImU32 c) {
  char buf[10];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<unsigned>((c >> IM_COL32_R_SHIFT) & 0xFF),
                static_cast<unsigned>((c >> IM_COL32_G_SHIFT) & 0xFF),
                static_cast<unsigned>((c >> IM_COL32_B_SHIFT) & 0xFF));
  return buf;
}

// Surrounding whitespace, a single leading plus and leading zeros are accepted. Zero, values above
// 65535, any other sign, inner spaces or letters, empty or blank text, and a digit run too long
// for any integer all give no port.
TEST(PortText, OnlyPlainPortsFrom1To65535Count) {
  struct Case { const char* text; std::optional<std::uint16_t> port; };
  const Case cases[] = {
      {" 8080\t", 8080}, {"+8080", 8080}, {"008080", 8080}, {"1", 1}, {"65535", 65535},
      {"0", std::nullopt}, {"65536", std::nullopt}, {"-1", std::nullopt}, {"+", std::nullopt},
      {"80a", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"++80", std::nullopt},
      {"8 080", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << '"' << c.text << '"';
}

// The ease depends on direction: x=0.5 gives 0.875 when turning on but 0.125 when turning off, and
// both ends map to themselves.
TEST(Switch, EasedTrackColourAndKnobFollowTheLinearPosition) {
  struct Case {
    float x;
    bool on;
    float t;
    const char* track;
    float knob_from_left;  // knob centre right of the track's left edge (track 40 wide)
  };
  // The knob runs from 11 to 29, an 18-unit travel, so t=0.875 puts it at 11+0.875*18=26.75. The
  // red byte blends linearly from 0x2D to 0x7C: 45+0.875*79≈114=0x72.
  const Case cases[] = {
      {0.0f, false, 0.0f, "#2D2F40", 11},    {1.0f, true, 1.0f, "#7C5CFF", 29},
      {0.5f, true, 0.875f, "#7256E7", 26.75f}, {0.5f, false, 0.125f, "#363457", 13.25f},
      {0.0f, true, 0.0f, "#2D2F40", 11},     {1.0f, false, 1.0f, "#7C5CFF", 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " on=" << c.on);
    float t = ease_switch(c.x, c.on);
    EXPECT_FLOAT_EQ(t, c.t);
    EXPECT_EQ(hex(switch_track_color(t)), c.track);
    // The track colour stays fully opaque at every t.
    EXPECT_EQ(switch_track_color(t) >> IM_COL32_A_SHIFT, 255u);
    EXPECT_FLOAT_EQ(switch_knob_x(100, 140, t) - 100, c.knob_from_left);
  }
}

TEST(Switch, MovesOneFullRunPerAnimationTimeAndReversesFromWhereItIs) {
  // A step of 0.1 moves 0.5, so the whole run takes 0.2. Results are clamped to the ends.
  EXPECT_FLOAT_EQ(step_switch_position(0.0f, true, 0.1f), 0.5f);
  EXPECT_FLOAT_EQ(step_switch_position(0.9f, true, 0.1f), 1.0f);  // stops at the end
  EXPECT_FLOAT_EQ(step_switch_position(0.1f, false, 0.1f), 0.0f);
  // A click while moving: it goes back from the middle, no jump to an end.
  float x = step_switch_position(0.0f, true, 0.05f);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(step_switch_position(x, false, 0.05f), 0.0f);
  // Reversing moves at the same rate: 0.6-0.02*5=0.5.
  EXPECT_FLOAT_EQ(step_switch_position(0.6f, false, 0.02f), 0.5f);
}

TEST(StatusPill, WidthFollowsTextAndFillIsTheColourAtFourteenPercent) {
  // The width is the text width plus 35.
  EXPECT_FLOAT_EQ(pill_width(50), 85);
  EXPECT_FLOAT_EQ(pill_width(0), 35);
  // The fill is the colour scaled by alpha 36 (36/255≈14%) with premultiplied channels.
  EXPECT_EQ(pill_fill_premultiplied(COLOR_SUCCESS), IM_COL32(9, 31, 21, 36));
  EXPECT_EQ(pill_fill_premultiplied(COLOR_ERROR), IM_COL32(36, 13, 16, 36));
  // Drawn with straight alpha, the fill lands on the same premultiplied bytes.
  for (ImU32 c : {COLOR_SUCCESS, COLOR_ERROR}) {
    ImU32 pre = pill_fill_premultiplied(c), straight = unpremultiply(pre);
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
      // Blending the unpremultiplied colour at alpha 36 multiplies each channel by 36/255, and
      // must land within half a unit of the premultiplied byte.
      double drawn = ((straight >> shift) & 0xFF) * 36.0 / 255.0;
      EXPECT_NEAR(drawn, (pre >> shift) & 0xFF, 0.5);
    }
  }
}

// Any non-ASCII digit is dropped, and only the first five digits are kept, with no range check
// here.
TEST(PortField, KeepsDigitsOnlyAndAtMostFive) {
  const std::pair<const char*, const char*> cases[] = {
      {"44a55", "4455"}, {"123456", "12345"}, {" 80 ", "80"}, {"", ""}, {"+8080", "8080"},
      {"-1", "1"},       {"٣4455", "4455"},   {"65535", "65535"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(filter_port_text(in), want) << in;
}

TEST(LastTimecodeCard, StatusLineAndPlaceholderFollowTheLastResult) {
  struct Case {
    LastResult result;
    const char* text;
    ImU32 color;
  };
  const Case cases[] = {
      {last_result::None{}, "Нажмите Ctrl + Shift + F8 во время стрима", COLOR_TEXT_MUTED},
      {last_result::Done{"01:02:03", true}, "Вставлено в поле на сайте в 14:05:09", COLOR_SUCCESS},
      {last_result::Done{"01:02:03", false}, "Скопировано в 14:05:09", COLOR_SUCCESS},
      {last_result::Failed{ToastKind::Warning, "Стрим сейчас не идёт"}, "14:05:09 · Стрим сейчас не идёт",
       COLOR_WARNING},
      {last_result::Failed{ToastKind::Error, "Не удалось получить тайм-код"},
       "14:05:09 · Не удалось получить тайм-код", COLOR_ERROR},
  };
  for (const Case& c : cases) {
    // With no result, the line shows a hint naming the hotkey passed in. A success says pasted or
    // copied according to its flag. A failure prefixes the time with " · " and takes its colour
    // from its toast kind.
    StatusText s = last_result_status(c.result, "14:05:09", "Ctrl + Shift + F8");
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.color, c.color) << c.text;
  }
  EXPECT_EQ(timecode_placeholder(false), "--:--:--");
  EXPECT_EQ(timecode_placeholder(true), "--:--:--.---");
  LastResult done = last_result::Done{"00:12:34", false};
  ASSERT_NE(done_timecode(done), nullptr);
  EXPECT_EQ(*done_timecode(done), "00:12:34");
  // done_timecode gives null for any result other than Done.
  EXPECT_EQ(done_timecode(LastResult{last_result::Failed{}}), nullptr);
}

TEST(LineBreaks, BreakAtSpacesAndOwnLineBreaksAndInsideOnlyAWordLongerThanTheLine) {
  // Each character one unit wide.
  auto measure = [](std::string_view s) {
    // Only UTF-8 lead bytes are counted, so each code point is one unit wide whatever its byte
    // length.
    return static_cast<float>(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  struct Case {
    const char* text;
    float width;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"Нет связи с OBS (127.0.0.1:4561). OBS", 24, {"Нет связи с OBS", "(127.0.0.1:4561). OBS"}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"a  b   c", 4, {"a  b", "c"}},       // spaces inside a line stay, those at a break go
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh c", 4, {"ab", "abcd", "efgh", "c"}},
      {"Приветствую", 4, {"Прив", "етст", "вую"}},  // between characters, never inside one
      {"Копировать тайм-код", 17, {"Копировать", "тайм-код"}},  // a hyphen keeps its word whole
      {"WebSocket-сервер включён", 11, {"WebSocket-с", "ервер", "включён"}},  // even one too long
      {"ab", 0.5f, {"a", "b"}},             // a character a line at the least
      {"a b\n\nc d\r\ne", 10, {"a b", "", "c d", "e"}},
      {"  ab", 10, {"  ab"}},
      {"  abcd", 4, {"abcd"}},
      {"", 10, {""}},
      {"   ", 10, {""}},
  };
  for (const Case& c : cases) {
    // Lines are views into the text, and a blank text yields one empty line.
    std::vector<std::string_view> lines = break_lines(c.text, c.width, measure);
    EXPECT_EQ(lines, c.lines) << '"' << c.text << "\" at " << c.width;
  }
}

// A line of a long text is as wide as the sum of its words: laying it out
// costs a bounded number of measured characters per character, however long
// its words (a host pasted whole is one long word) or however many.
TEST(LineBreaks, EachCharacterIsMeasuredABoundedNumberOfTimes) {
  // Accumulates the byte length of every string passed to measure across one break_lines call.
  std::size_t measured = 0;
  auto measure = [&](std::string_view s) {
    measured += s.size();
    return static_cast<float>(s.size());
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"one long word", std::string(100000, 'a')},
      {"words that fit", test::repeated("ab cde ", 20000)},
      {"words longer than the line", test::repeated(std::string(150, 'w') + ' ', 700)},
  };
  constexpr float width = 60;
  for (const Case& c : cases) {
    measured = 0;
    const std::vector<std::string_view> lines = break_lines(c.text, width, measure);
    // At most two measured characters per character of text, whatever the word lengths.
    EXPECT_LE(measured, 2 * c.text.size()) << c.what << ": " << measured << " characters measured for "
                                           << c.text.size();
    std::string kept, given;
    for (std::string_view line : lines) {
      // Every character is one byte and one unit here, so a line's size is its width.
      EXPECT_LE(line.size(), width) << c.what;
      // Spaces at breaks are dropped, so only the non-space characters are compared with the
      // input.
      std::ranges::copy_if(line, std::back_inserter(kept), [](char ch) { return ch != ' '; });
    }
    std::ranges::copy_if(c.text, std::back_inserter(given), [](char ch) { return ch != ' '; });
    EXPECT_EQ(kept, given) << c.what << ": the lines lost or added characters";
  }
}

}  // namespace
}  // namespace kronvel
