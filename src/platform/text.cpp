/*
 * Converts text between UTF-8 and UTF-16 by hand, one code point at a time. decode_utf8_at checks
 * a single sequence, and next_code_point moves past it, or past just one byte when it is
 * malformed, so widen and is_valid_utf8 treat each bad byte on its own. narrow joins surrogate
 * pairs and writes the result through append_utf8. system_message asks Windows for an error's text
 * and hands it back in UTF-8 through narrow.
 */
#include "platform/text.hpp"

#include <windows.h>

namespace kronvel {

namespace {

// Invalid bytes count as one byte each, so callers replace them one by one.
long next_code_point(std::string_view s, std::size_t& i) {
  CodePoint cp = decode_utf8_at(s, i);
  if (cp.length == 0) {
    ++i;
    return -1;
  }
  i += cp.length;
  return static_cast<long>(cp.value);
}

}  // namespace

CodePoint decode_utf8_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {};
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  unsigned char lead = byte(0);
  // A byte below 0x80 is a whole code point by itself.
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value, min;
  // min is the smallest value that needs this length, so an overlong form fails the check below. A
  // stray continuation byte or a lead of 0xF8 and up matches no branch.
  if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; min = 0x10000; }
  else return {};
  if (s.size() - pos < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {};
    // E2 82 AC: value starts at 0x2, becomes 0x82, then 0x20AC; that is at least 0x800, so the
    // result is {0x20AC, 3}.
    value = (value << 6) | (byte(k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

void append_utf8(std::string& out, char32_t cp) {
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

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  // Each UTF-16 unit comes from at least one input byte, so the size of the input is enough.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    long cp = next_code_point(utf8, i);
    if (cp < 0) cp = 0xFFFD;
    // U+1F600 less 0x10000 is 0xF600, giving the pair 0xD83D and 0xDE00.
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
    // Only the 16 bits of the unit are kept, whatever the width or sign of wchar_t.
    unsigned long u = static_cast<unsigned short>(utf16[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size()) {
      unsigned long lo = static_cast<unsigned short>(utf16[i + 1]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
        ++i;
        continue;
      }
    }
    // A lone low surrogate, or a high one with no valid low one after it.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    append_utf8(out, static_cast<char32_t>(u));
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its pointer through the cast
  // argument; language 0 lets the system choose one.
  DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (len != 0 && buffer != nullptr) text.assign(buffer, len);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && iswspace(text.back())) text.pop_back();
  return narrow(text);
}

std::string os_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kronvel
