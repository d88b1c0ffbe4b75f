/*
 * Two small start-up predicates: an ASCII-only, case-insensitive comparison of byte strings, and
 * an exact, case-sensitive match for the --autostart argument.
 */
#include "main/startup.hpp"

namespace kronvel {

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes outside A-Z, UTF-8 bytes included, compare unchanged.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool is_autostart_argument(std::wstring_view argument) { return argument == L"--autostart"; }

}  // namespace kronvel
