// Looks at and pokes a running Kronvel from inside Wine, for the end-to-end
// scripts: windows, properties, tray messages, the hotkey, the clipboard.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.hpp"

namespace {

HWND g_found = nullptr;

BOOL CALLBACK find_marked(HWND window, LPARAM) {
  if (GetPropW(window, L"Kronvel.MainWindow") == nullptr) return TRUE;
  g_found = window;
  return FALSE;
}

HWND main_window() {
  g_found = nullptr;
  EnumWindows(find_marked, 0);
  return g_found;
}

HWND by_class(const wchar_t* cls) { return FindWindowW(cls, nullptr); }

int usage() {
  std::fputs("usage: probe main|visible|rect|close|hide|minimize|iconic|foreground|tray MSG|\n"
             "  menu-quit|hotkey-free MODS VK|hold-hotkey MODS VK MS|clipboard|\n"
             "  set-clipboard TEXT|toast|toast-text|keep-desktop\n", stderr);
  return 2;
}

// The tray menu runs its own modal loop in Kronvel's UI thread; keys posted to
// that thread's menu window pick an entry as a user's keyboard would.
int menu_pick_last() {
  HWND tray = by_class(L"KronvelTrayWindow");
  if (tray == nullptr) return 1;
  POINT pt{200, 200};
  SetCursorPos(pt.x, pt.y);
  PostMessageW(tray, WM_APP + 1, 0, WM_RBUTTONUP);
  HWND menu = nullptr;
  for (int i = 0; i < 200 && menu == nullptr; ++i) {
    Sleep(20);
    menu = by_class(L"#32768");
    if (menu != nullptr && !IsWindowVisible(menu)) menu = nullptr;
  }
  if (menu == nullptr) return 1;
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  Sleep(100);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "main") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    std::printf("%p\n", static_cast<void*>(w));
    return 0;
  }
  if (cmd == "visible") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    std::printf("%d\n", IsWindowVisible(w) ? 1 : 0);
    return 0;
  }
  if (cmd == "rect") {
    HWND w = main_window();
    RECT r;
    if (w == nullptr || !GetWindowRect(w, &r)) return 1;
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (cmd == "close") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  if (cmd == "hide") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    ShowWindow(w, SW_HIDE);
    return 0;
  }
  if (cmd == "minimize") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    ShowWindow(w, SW_MINIMIZE);
    return 0;
  }
  if (cmd == "iconic") {
    HWND w = main_window();
    if (w == nullptr) return 1;
    std::printf("%d\n", IsIconic(w) ? 1 : 0);
    return 0;
  }
  if (cmd == "tray" && argc == 3) {
    HWND tray = by_class(L"KronvelTrayWindow");
    if (tray == nullptr) return 1;
    PostMessageW(tray, WM_APP + 1, 0, std::strtoul(argv[2], nullptr, 0));
    return 0;
  }
  if (cmd == "menu-quit") return menu_pick_last();
  if (cmd == "hotkey-free" && argc == 4) {
    // Free when we can take it ourselves.
    UINT mods = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)) | MOD_NOREPEAT;
    UINT vk = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    bool free = RegisterHotKey(nullptr, 0x7777, mods, vk) != FALSE;
    if (free) UnregisterHotKey(nullptr, 0x7777);
    std::printf("%d\n", free ? 1 : 0);
    return 0;
  }
  if (cmd == "hold-hotkey" && argc == 5) {
    // Takes a hotkey for a while, as another program would.
    UINT mods = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
    UINT vk = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    if (!RegisterHotKey(nullptr, 0x7778, mods, vk)) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0)));
    return 0;
  }
  if (cmd == "clipboard") {
    std::string text;
    for (int i = 0; i < 50; ++i) {
      if (OpenClipboard(nullptr)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
          if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            text = kronvel::narrow(p);
            GlobalUnlock(h);
          }
        }
        CloseClipboard();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputs("\n", stdout);
        return 0;
      }
      Sleep(20);
    }
    return 1;
  }
  if (cmd == "set-clipboard" && argc == 3) {
    std::wstring text = kronvel::widen(argv[2]);
    if (!OpenClipboard(nullptr)) return 1;
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    return 0;
  }
  if (cmd == "keep-desktop") {
    // Wine ends its desktop process when the last window goes, and the next
    // window starts it again as a child of whatever test made that window.
    // A hidden window held for the whole run keeps one desktop throughout.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window == nullptr) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
  }
  if (cmd == "toast") {
    std::printf("%d\n", by_class(L"KronvelToast") != nullptr ? 1 : 0);
    return 0;
  }
  if (cmd == "toast-text") {
    HWND toast = by_class(L"KronvelToast");
    if (toast == nullptr) return 1;
    wchar_t text[512] = {};
    GetWindowTextW(toast, text, 512);
    std::string utf8 = kronvel::narrow(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  if (cmd == "foreground") {
    HWND fg = GetForegroundWindow();
    std::printf("%d\n", fg != nullptr && fg == main_window() ? 1 : 0);
    return 0;
  }
  return usage();
}
