// Looks at and pokes a running Kronvel from inside Wine, for the end-to-end
// scripts: windows, properties, tray messages, the hotkey, the clipboard.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text.hpp"
#include "support/notification_area.hpp"
#include "toast/toast_window.hpp"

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
  std::fputs("usage: probe main|visible|rect|client-size W H|close|hide|minimize|iconic|foreground|tray MSG|\n"
             "  menu-quit|menu-escape-alt-f4|hotkey-free MODS VK|hold-hotkey MODS VK MS|clipboard|\n"
             "  set-clipboard TEXT|toast|toast-text|toast-came-and-went MS|end-session ENDS|end-session-in-menu|\n"
             "  keep-desktop|show-toast TITLE BODY|hold-toast MS TITLE BODY\n",
             stderr);
  return 2;
}

// The tray menu runs its own modal loop in Kronvel's UI thread, as a right
// click on the icon opens it; its window, once shown, takes keys posted to it
// as a user's keyboard would.
HWND open_tray_menu(HWND tray) {
  SetCursorPos(200, 200);
  PostMessageW(tray, WM_APP + 1, 0, WM_RBUTTONUP);
  for (int i = 0; i < 200; ++i) {
    Sleep(20);
    HWND menu = by_class(L"#32768");
    if (menu != nullptr && IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

int menu_pick_last() {
  HWND tray = by_class(L"KronvelTrayWindow");
  if (tray == nullptr) return 1;
  HWND menu = open_tray_menu(tray);
  if (menu == nullptr) return 1;
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  Sleep(100);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return 0;
}

bool read_remote(HANDLE process, const void* at, void* out, std::size_t size) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, at, out, size, &got) && got == size;
}

// A std::wstring is a pointer to its characters and their count: the probe
// and Kronvel come from the same compiler, and a string of our own checks
// that layout before a remote one is read by it.
struct StringImage {
  const wchar_t* data;
  std::size_t size;
};
std::optional<StringImage> string_image(const unsigned char* raw) {
  static_assert(sizeof(std::wstring) >= sizeof(StringImage));
  const std::wstring known(40, L'k');
  StringImage image{};
  std::memcpy(&image, &known, sizeof image);
  if (image.data != known.data() || image.size != known.size()) return std::nullopt;
  std::memcpy(&image, raw, sizeof image);
  return image;
}

std::optional<std::wstring> read_remote_string(HANDLE process, const unsigned char* remote) {
  unsigned char raw[sizeof(std::wstring)];
  if (!read_remote(process, remote, raw, sizeof raw)) return std::nullopt;
  auto image = string_image(raw);
  if (!image || image->size > 4096) return std::nullopt;  // a record freed under us
  std::wstring text(image->size, L'\0');
  if (!text.empty() && !read_remote(process, image->data, text.data(), text.size() * sizeof(wchar_t)))
    return std::nullopt;
  return text;
}

// The toast has no window title; its texts live in the record its window
// keeps (GWLP_USERDATA), which the probe reads out of Kronvel's memory.
std::optional<std::string> toast_text(HWND toast) {
  auto* record = reinterpret_cast<const unsigned char*>(GetWindowLongPtrW(toast, GWLP_USERDATA));
  DWORD pid = 0;
  GetWindowThreadProcessId(toast, &pid);
  if (record == nullptr || pid == 0) return std::nullopt;
  HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  const kronvel::ToastData layout;
  auto offset = [&](const std::wstring& field) {
    return reinterpret_cast<const unsigned char*>(&field) - reinterpret_cast<const unsigned char*>(&layout);
  };
  auto title = read_remote_string(process, record + offset(layout.title));
  auto body = read_remote_string(process, record + offset(layout.body));
  CloseHandle(process);
  if (!title || !body) return std::nullopt;
  return kronvel::narrow(*title) + ": " + kronvel::narrow(*body);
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
  if (cmd == "client-size" && argc == 4) {
    // Resizes the main window as a user dragging its frame would, to this client area.
    HWND w = main_window();
    if (w == nullptr) return 1;
    RECT r{0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE)));
    return SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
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
  if (cmd == "menu-escape-alt-f4") {
    // The menu closed with Escape leaves the tray's window in the foreground,
    // where Alt+F4 then lands. Prints whether the window and the icon are left.
    HWND tray = by_class(L"KronvelTrayWindow");
    if (tray == nullptr || !kronvel::test::tray_icon_present(tray)) return 1;
    HWND menu = open_tray_menu(tray);
    if (menu == nullptr) return 1;
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 100 && IsWindowVisible(menu); ++i) Sleep(20);
    if (IsWindowVisible(menu)) return 1;
    const LPARAM alt_down = LPARAM{1} | (LPARAM{KF_ALTDOWN} << 16);
    PostMessageW(tray, WM_SYSKEYDOWN, VK_F4, alt_down);
    PostMessageW(tray, WM_SYSKEYUP, VK_F4, alt_down | (LPARAM{KF_UP | KF_REPEAT} << 16));
    Sleep(500);
    std::printf("%d %d\n", IsWindow(tray) ? 1 : 0, IsWindow(tray) && kronvel::test::tray_icon_present(tray) ? 1 : 0);
    return 0;
  }
  if (cmd == "end-session-in-menu") {
    // The session ends while the tray menu is open: prints the answer to the
    // query and whether the icon is left when WM_ENDSESSION has returned.
    HWND w = main_window();
    HWND tray = by_class(L"KronvelTrayWindow");
    if (w == nullptr || tray == nullptr || open_tray_menu(tray) == nullptr) return 1;
    DWORD_PTR answer = 0, ignored = 0;
    if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &answer) ||
        !SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &ignored))
      return 1;
    std::printf("%d %d\n", answer == TRUE ? 1 : 0, kronvel::test::tray_icon_present(tray) ? 1 : 0);
    return 0;
  }
  if (cmd == "end-session" && argc == 3) {
    // Asks as Windows does at log-off or for the Restart Manager, then tells
    // whether the session ends (1) or goes on (0). Prints the answer to the
    // query, then whether the marked window and the tray icon are left at
    // the moment WM_ENDSESSION returned, after which Windows may end the process.
    HWND w = main_window();
    HWND tray = by_class(L"KronvelTrayWindow");
    if (w == nullptr || tray == nullptr) return 1;
    DWORD_PTR answer = 0, ignored = 0;
    if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &answer))
      return 1;
    const WPARAM ends = std::atoi(argv[2]) != 0 ? TRUE : FALSE;
    if (!SendMessageTimeoutW(w, WM_ENDSESSION, ends, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &ignored))
      return 1;
    std::printf("%d %d %d\n", answer == TRUE ? 1 : 0, main_window() != nullptr ? 1 : 0,
                kronvel::test::tray_icon_present(tray) ? 1 : 0);
    return 0;
  }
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
  if (cmd == "show-toast" && argc == 4) {
    // The program's own toast, shown from here; returns once it has gone.
    kronvel::toast_thread_main(kronvel::widen(argv[2]), kronvel::widen(argv[3]), kronvel::ToastKind::Success);
    return 0;
  }
  if (cmd == "hold-toast" && argc == 5) {
    // A toast window that does not fade: it stays MS ms. Prints "shown" once there.
    std::call_once(kronvel::TOAST_CLASS_ONCE, kronvel::register_toast_class);
    auto data = std::make_unique<kronvel::ToastData>();
    data->title = kronvel::widen(argv[3]);
    data->body = kronvel::widen(argv[4]);
    HWND toast = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"KronvelToast", nullptr,
                                 WS_POPUP, 20, 20, 240, 60, nullptr, nullptr, GetModuleHandleW(nullptr), &data);
    if (toast == nullptr) return 1;
    ShowWindow(toast, SW_SHOWNOACTIVATE);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    const ULONGLONG until = GetTickCount64() + std::strtoull(argv[2], nullptr, 10);
    for (MSG msg; GetTickCount64() < until;) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
    DestroyWindow(toast);
    return 0;
  }
  if (cmd == "toast") {
    std::printf("%d\n", by_class(L"KronvelToast") != nullptr ? 1 : 0);
    return 0;
  }
  if (cmd == "toast-text") {
    HWND toast = by_class(L"KronvelToast");
    if (toast == nullptr) return 1;
    auto text = toast_text(toast);
    if (!text) return 1;
    std::fwrite(text->data(), 1, text->size(), stdout);
    std::fputs("\n", stdout);
    return 0;
  }
  if (cmd == "toast-came-and-went" && argc == 3) {
    // Watched from in here, started before what shows the toast: a probe
    // launched afterwards may come too late, on a busy machine, for the
    // toast's two seconds. "watching" says it has begun; a toast shown
    // before that does not count.
    const ULONGLONG limit = std::strtoull(argv[2], nullptr, 10), start = GetTickCount64();
    const HWND earlier = by_class(L"KronvelToast");
    std::fputs("watching\n", stdout);
    std::fflush(stdout);
    std::optional<std::string> text;
    for (HWND toast; (toast = by_class(L"KronvelToast")) == nullptr || toast == earlier ||
                     !(text = toast_text(toast));) {
      if (GetTickCount64() - start > limit) return 1;
      Sleep(10);
    }
    while (by_class(L"KronvelToast") != nullptr) {
      if (GetTickCount64() - start > 2 * limit) return 1;
      Sleep(10);
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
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
