// Not a test: another program holding the clipboard open, for the clipboard tests.
//   clipboard_holder.exe <inherited event handle> <longest hold in ms>
// Opens the clipboard with a window of its own, prints "held" (or what failed),
// and keeps it open until the event is set or the time is up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: clipboard_holder <event handle> <ms>\n");
    return 2;
  }
  auto release = reinterpret_cast<HANDLE>(std::strtoull(argv[1], nullptr, 10));
  auto longest = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));

  // A window: Wine lets an open with the same window, or with none, pass another one.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) {
    std::printf("no window: error %lu\n", GetLastError());
    return 1;
  }
  // Wine's own clipboard manager may hold it for a moment.
  bool opened = false;
  for (int i = 0; i < 200 && !opened; ++i) {
    opened = OpenClipboard(window) != FALSE;
    if (!opened) Sleep(10);
  }
  if (!opened) {
    std::printf("clipboard not opened: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  WaitForSingleObject(release, longest);
  CloseClipboard();
  DestroyWindow(window);
  return 0;
}
