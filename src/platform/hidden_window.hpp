#pragma once
#include <windows.h>

namespace kronvel {

// A window that is never shown, for a facility's messages. The class is
// registered on first use; a later registration of the same class is fine.
HWND create_hidden_window(const wchar_t* class_name, WNDPROC proc, DWORD ex_style, DWORD style,
                          HWND parent);

}  // namespace kronvel
