#include <gtest/gtest.h>

#include "action/action.hpp"
#include "action/action_with.hpp"

namespace kronvel {
namespace {

TEST(CutMillis, CutsOnlyAPointFollowedByDigitsAlone) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"01:02:03.456", "01:02:03"},
      {"01:02:03.4", "01:02:03"},
      {"01:02:03", "01:02:03"},
      {"01:02:03.", "01:02:03."},  // nothing after the point
      {"01:02:03.4a", "01:02:03.4a"},  // not all digits
      {"1.2.3", "1.2.3"},  // a second point is not a digit
      {".5", ""},
      {"", ""},
      {"01:02:03.٣", "01:02:03.٣"},  // Arabic-Indic digit is not ASCII
      {"01:02:03. 4", "01:02:03. 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_millis(c.in), c.out) << '"' << c.in << '"';
}

TEST(CapitalizeFirst, FullUpperCaseMappingOfTheFirstCharacterOnly) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"нет связи с OBS (127.0.0.1:4455)", "Нет связи с OBS (127.0.0.1:4455)"},
      {"ßa", "SSa"},  // one character becomes two
      {"\u0390x", "\u0399\u0308\u0301x"},  // and one becomes three
      {"\ufb01le", "FIle"},
      {"abc", "Abc"},
      {"OBS не отвечает", "OBS не отвечает"},
      {"5 секунд", "5 секунд"},
      {"ёж", "Ёж"},
      {"\u01c6", "\u01c4"},  // upper case, not title case
      {"\U00010428x", "\U00010400x"},  // outside the Basic Multilingual Plane
      {"\u0131", "I"},
      {"i", "I"},  // the Turkish rule is conditional: not applied
      {"", ""},
      {" а", " а"},
      {"\xff" "abc", "\xff" "abc"},  // not UTF-8 at the start: left alone
      {"\xd0", "\xd0"},  // a cut-off sequence
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << '"' << c.in << '"';
}

TEST(ClockText, TwoDigitsEach) {
  struct Case { WORD h, m, s; const char* out; };
  const Case cases[] = {{9, 5, 7, "09:05:07"}, {0, 0, 0, "00:00:00"}, {23, 59, 59, "23:59:59"}};
  for (const auto& c : cases) {
    SYSTEMTIME t{};
    t.wHour = c.h, t.wMinute = c.m, t.wSecond = c.s, t.wMilliseconds = 999;
    EXPECT_EQ(clock_text(t), c.out);
  }
  std::string now = time_text();
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[2], ':');
  EXPECT_EQ(now[5], ':');
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"evidenceDesc", "evidenceDesc"},
      {"  evidenceDesc\t\r\n", "evidenceDesc"},
      {"\u3000\u00a0evidence Desc\u2029\u0085", "evidence Desc"},  // inner space stays
      {"   ", ""},
      {"\u3000", ""},
      {"", ""},
      {"\u200bid", "\u200bid"},  // zero-width space is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
}  // namespace kronvel
