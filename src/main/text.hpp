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

// The system's message for a Windows error code, trailing white space removed.
std::string system_message(std::uint32_t code);
// "{system message} (os error {code})".
std::string os_error_text(std::uint32_t code);

}  // namespace kronvel
