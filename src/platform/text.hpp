// UTF-8 inside, UTF-16 only at the Win32 call: the one pair of conversions,
// plus the system error text that several Windows calls report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kronvel {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
bool is_valid_utf8(std::string_view bytes);

// One UTF-8 sequence at pos; length 0 when none is well-formed there
// (overlong, surrogate, out of range, cut short).
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
CodePoint decode_utf8_at(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t code_point);

// The system's message for a Windows error code, trailing white space removed.
std::string system_message(std::uint32_t code);
// "{system message} (os error {code})".
std::string os_error_text(std::uint32_t code);

}  // namespace kronvel
