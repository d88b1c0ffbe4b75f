// Whether the notification area still holds the program's tray icon, asked
// from inside the process or from beside it.
#pragma once
#include <windows.h>
#include <shellapi.h>

namespace kronvel::test {

// A change to the icon is taken only while the notification area has it.
inline bool tray_icon_present(HWND tray_window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray_window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  lstrcpynW(data.szTip, L"Kronvel", ARRAYSIZE(data.szTip));
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

}  // namespace kronvel::test
