/*
 * Creates never-shown windows for platform facilities and gives them a default procedure that
 * ignores WM_CLOSE.
 */
#include "platform/hidden_window.hpp"

namespace kronvel {

HWND create_hidden_window(const wchar_t* class_name, WNDPROC proc, DWORD ex_style, DWORD style,
                          HWND parent) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = class_name;
  // The result is ignored. A repeated registration fails, and CreateWindowExW then uses the class
  // already registered, along with its first procedure.
  RegisterClassExW(&wc);
  return CreateWindowExW(ex_style, class_name, L"", style, 0, 0, 0, 0, parent, nullptr, instance,
                         nullptr);
}

LRESULT hidden_window_default(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Returning 0 keeps WM_CLOSE from DefWindowProcW, which would destroy the window.
  if (msg == WM_CLOSE) return 0;
  return DefWindowProcW(window, msg, wparam, lparam);
}

}  // namespace kronvel
