/*
 * Checks UTF-8 and UTF-16 conversion both ways, U+FFFD replacement of malformed input, UTF-8
 * validation and the shape of OS error text.
 */
#include <gtest/gtest.h>

#include "platform/text.hpp"

namespace kronvel {
namespace {

TEST(Text, RoundTripsAndReplacesInvalidInput) {
  struct Case { std::string utf8; std::wstring utf16; };
  const Case cases[] = {
      {"", L""},
      {"ascii", L"ascii"},
      {"Тайм-код", L"Тайм-код"},
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16);
    EXPECT_EQ(narrow(c.utf16), c.utf8);
    EXPECT_TRUE(is_valid_utf8(c.utf8));
  }
  // 0xFF cannot begin a UTF-8 sequence, so only that byte becomes U+FFFD.
  EXPECT_EQ(widen("a\xFF" "b"), L"a\xFFFD" L"b");
  EXPECT_EQ(narrow(std::wstring{L'a', wchar_t(0xD800)}), "a\xEF\xBF\xBD");
  // An overlong NUL, an encoded surrogate, a code point above U+10FFFF and a cut-off three-byte
  // sequence.
  for (std::string bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Text, OsErrorTextEndsWithTheCode) {
  std::string text = os_error_text(2);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_GT(text.size(), std::string(" (os error 2)").size());
}

}  // namespace
}  // namespace kronvel
