#pragma once
#include <string>

namespace kronvel {

// Puts text into the field with this automation id in the window in front
// (UI Automation, keyboard Ctrl+A/Ctrl+V fallback). True: pasted.
bool autofill(const std::string& field_id, const std::string& text);

}  // namespace kronvel
