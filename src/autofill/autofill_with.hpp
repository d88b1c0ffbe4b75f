// autofill with its outside world passed in, so tests can drive it with fakes.
#pragma once
#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "autofill/uia.hpp"

namespace kronvel {

struct AutofillHooks {
  // Makes the automation object; a failed HRESULT or null means none.
  std::function<HRESULT(IUIAutomation**)> create_automation;
  std::function<HWND()> foreground_window;
  std::function<std::string(HWND)> class_name;
  std::function<void(std::chrono::milliseconds)> sleep;
  // One SendInput call with these records.
  std::function<void(const INPUT*, UINT)> send_input;
};

// CoCreateInstance, GetForegroundWindow, GetClassNameW, Sleep, SendInput.
AutofillHooks system_autofill_hooks();

bool autofill_with(const std::string& field_id, const std::string& text,
                   const AutofillHooks& hooks);

// Browsers build their page tree lazily, so they get more look-ups.
int lookup_count(std::string_view class_name);

// Ctrl down, key down, key up, Ctrl up.
std::array<INPUT, 4> ctrl_chord(WORD key);

}  // namespace kronvel
