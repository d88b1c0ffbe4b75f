#pragma once
#include <windows.h>

namespace kronvel {

// A window that is never shown, for a facility's messages. The class is
// registered on first use; a later registration of the same class is fine.
HWND create_hidden_window(const wchar_t* class_name, WNDPROC proc, DWORD ex_style, DWORD style,
                          HWND parent);

// DefWindowProc for such a window, less the close: Alt+F4 reaches a hidden
// window that holds the foreground (the tray's, after its menu), and only the
// program that made the window may end it.
LRESULT hidden_window_default(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace kronvel
