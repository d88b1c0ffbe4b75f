/*
 * Checks base64_encode and base64_decode against the standard alphabet with '=' padding, including
 * '+', '/' and zero bytes. It also checks that decoding accepts only the canonical spelling and
 * returns nullopt for anything else.
 */
#include <gtest/gtest.h>

#include "platform/base64.hpp"

namespace kronvel {
namespace {

// Turns text into the byte vector that base64_decode returns, so the two can be compared.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  struct Case { std::string plain, encoded; };
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      {std::string("\0\x01\xFE", 3), "AAH+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.plain), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), bytes(c.plain)) << c.encoded;
  }
}

// The unused-bits cases have valid lengths but leave nonzero low bits in the last symbol before
// the padding, which encoding never produces.
TEST(Base64, RejectsEverythingButTheCanonicalSpelling) {
  for (std::string_view text : {
           "QQ", "QQ=", "Zg", "Zm9vYg",          // padding missing
           "QR==", "Zm9=",                       // unused bits set
           "Zg==Zg==", "=Zm9", "Zm9v====", "====",  // padding out of place
           "Zm9v\n", " Zm9v", "Zm\n9v", "Zm9v\r\n",  // white space
           "Zm-v", "Zm_v", "Zm9\xD0\x96",        // foreign symbols
       })
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace kronvel
