// Small rules of the start-up, kept apart so tests can drive them.
#pragma once
#include <string_view>

namespace kronvel {

// Same length and bytes, with only the letters A-Z folded to lower case.
bool ascii_case_equal(std::string_view a, std::string_view b);
// The hidden-start argument, matched exactly (case included).
bool is_autostart_argument(std::wstring_view argument);

}  // namespace kronvel
