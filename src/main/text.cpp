/*
 * Converts between UTF-8 and UTF-16 one code point at a time and turns Windows error codes into
 * UTF-8 text. widen and is_valid_utf8 share decode_utf8, which moves the index past a whole
 * sequence on success and past one byte on failure, so every loop advances. narrow pairs
 * surrogates itself and encodes through append_utf8. system_message narrows FormatMessageW's
 * UTF-16 text, and os_error_text appends the numeric code.
 */
#include "main/text.hpp"

#include <windows.h>

namespace kronvel {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 when the
// bytes are not a well-formed sequence (overlong, surrogate, out of range).
long decode_utf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  long cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return -1; }
  // A sequence cut short by the end of the input fails here, before any continuation byte past the
  // end is read.
  if (i + len > s.size()) { ++i; return -1; }
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) { ++i; return -1; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Example: C0 80 decodes to 0, which is below min 0x80, so this overlong form fails. ED A0 80
  // decodes to 0xD800, a surrogate, so it fails too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return -1; }
  i += len;
  return cp;
}

void append_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    long cp = decode_utf8(utf8, i);
    if (cp < 0) cp = 0xFFFD;
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low unit
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

std::string narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    unsigned long u = static_cast<unsigned short>(utf16[i]);
    // A high surrogate is combined only with a low surrogate that follows it. Otherwise it falls
    // through and is replaced by U+FFFD below.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size()) {
      unsigned long lo = static_cast<unsigned short>(utf16[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    append_utf8(out, u);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (decode_utf8(bytes, i) < 0) return false;
  }
  return true;
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  // FormatMessageW returns 0 when it has no message, and the text then stays empty.
  if (len != 0 && buffer != nullptr) text.assign(buffer, len);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && iswspace(text.back())) text.pop_back();
  return narrow(text);
}

std::string os_error_text(std::uint32_t code) {
  // Example: code 5 gives the system's text followed by " (os error 5)". An unknown code gives
  // just " (os error N)".
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kronvel
