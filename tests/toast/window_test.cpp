// Real toast windows under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/repeated.hpp"
#include "toast/toast.hpp"
#include "toast/toast_window.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pumps our own messages too, so the window in front keeps working.
bool wait_for(std::chrono::milliseconds span, const std::function<bool()>& done) {
  auto end = Clock::now() + span;
  while (Clock::now() < end) {
    if (done()) return true;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
  return done();
}

std::wstring class_of(HWND window) {
  wchar_t name[64];
  int n = GetClassNameW(window, name, 64);
  return std::wstring(name, n > 0 ? n : 0);
}

// The toast reads the pointer on its own thread: wait until the move is seen.
bool move_pointer(int x, int y) {
  if (!SetCursorPos(x, y)) return false;
  return wait_for(1s, [&] {
    POINT p{};
    return GetCursorPos(&p) && p.x == x && p.y == y;
  });
}

// Shows an error toast and gives its window once it is made (the new one, not
// the one it closes), or null.
HWND show_and_wait(const std::string& body) {
  HWND before = CURRENT_TOAST.load();
  show_toast(ToastKind::Error, "Ошибка", body);
  HWND now = nullptr;
  wait_for(5s, [&] {
    now = CURRENT_TOAST.load();
    return now && now != before;
  });
  return now != before ? now : nullptr;
}

BYTE alpha_of(HWND window) {
  BYTE alpha = 0;
  DWORD flags = 0;
  GetLayeredWindowAttributes(window, nullptr, &alpha, &flags);
  return alpha;
}

class ToastWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    front_ = CreateWindowExW(0, L"STATIC", L"Kronvel test front", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             50, 50, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    ASSERT_TRUE(front_);
    SetForegroundWindow(front_);
    wait_for(200ms, [] { return false; });
  }
  void TearDown() override {
    // Let the last toast fade away so the next test starts clean.
    wait_for(4s, [] { return CURRENT_TOAST.load() == nullptr; });
    DestroyWindow(front_);
  }
  HWND front_ = nullptr;
};

TEST_F(ToastWindow, ShowsBesideThePointerWithoutTakingFocus) {
  ASSERT_TRUE(move_pointer(300, 300));
  HWND before = GetForegroundWindow();
  show_toast(ToastKind::Success, "Скопировано", "00:12:34");
  ASSERT_TRUE(wait_for(3s, [] { return CURRENT_TOAST.load() != nullptr; }));
  HWND toast = CURRENT_TOAST.load();
  const auto seen = Clock::now();

  EXPECT_EQ(class_of(toast), L"KronvelToast");
  EXPECT_EQ(GetWindowTextLengthW(toast), 0) << "the toast has no window title";
  EXPECT_NE(GetWindowThreadProcessId(toast, nullptr), GetCurrentThreadId());
  LONG_PTR ex = GetWindowLongPtrW(toast, GWL_EXSTYLE);
  for (LONG_PTR bit : std::initializer_list<LONG_PTR>{WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_LAYERED, WS_EX_TRANSPARENT,
                       WS_EX_NOACTIVATE})
    EXPECT_EQ(ex & bit, bit) << std::hex << bit;
  EXPECT_EQ(GetWindowLongPtrW(toast, GWL_STYLE) & (WS_POPUP | WS_CHILD | WS_CAPTION), WS_POPUP);
  // The slot is filled just before the window is shown.
  EXPECT_TRUE(wait_for(1s, [&] { return IsWindowVisible(toast) != FALSE; }));

  RECT rc;
  GetWindowRect(toast, &rc);
  const int s = GetDpiForSystem() >= 144 ? 2 : 1;  // Wine's default is 96
  if (s == 1) {
    EXPECT_EQ(rc.left, 316);
    EXPECT_EQ(rc.top, 322);
    EXPECT_GE(rc.right - rc.left, 194);
  }
  EXPECT_GT(rc.bottom - rc.top, 2 * 12 + 2);

  EXPECT_TRUE(wait_for(1s, [&] { return alpha_of(toast) == 245; })) << int(alpha_of(toast));
  EXPECT_EQ(GetForegroundWindow(), before);

  // Held, then gone by itself about 1.9 s after it was made; the slot is free again.
  EXPECT_TRUE(wait_for(4s, [&] { return !IsWindow(toast); }));
  EXPECT_GT(Clock::now() - seen, 1200ms);
  EXPECT_EQ(CURRENT_TOAST.load(), nullptr);
}

TEST_F(ToastWindow, ANewToastClosesTheOldOne) {
  show_toast(ToastKind::Success, "Вставлено в поле", "00:12:34");
  ASSERT_TRUE(wait_for(3s, [] { return CURRENT_TOAST.load() != nullptr; }));
  HWND first = CURRENT_TOAST.load();
  auto shown_at = Clock::now();

  ASSERT_TRUE(move_pointer(600, 500));
  show_toast(ToastKind::Error, "Ошибка", "Не удалось подключиться к OBS & повторить");
  ASSERT_TRUE(wait_for(3s, [&] {
    HWND now = CURRENT_TOAST.load();
    return now && now != first;
  }));
  HWND second = CURRENT_TOAST.load();
  EXPECT_TRUE(wait_for(1s, [&] { return !IsWindow(first); }));
  EXPECT_LT(Clock::now() - shown_at, 1500ms);  // closed, not faded out

  // The old toast's destroy left the newer one's slot alone.
  EXPECT_EQ(CURRENT_TOAST.load(), second);
  EXPECT_TRUE(wait_for(1s, [&] { return IsWindowVisible(second) != FALSE; }));
  RECT rc;
  GetWindowRect(second, &rc);
  if (GetDpiForSystem() <= 96) {
    // Seen once under Wine: left 182 = 600 - 410 - 8, flipped as though the
    // work area ended before 1026 (perhaps Wine's 1024 x 768 stand-in screen
    // while it reads its displays again). The message tells such a run apart.
    const PointerPlace now = pointer_place();
    testing::Message where;
    where << "toast " << rc.left << "," << rc.top << " " << rc.right - rc.left << "x" << rc.bottom - rc.top
          << ", pointer now " << now.pointer.x << "," << now.pointer.y << ", work area now " << now.work.left
          << "," << now.work.top << "-" << now.work.right << "," << now.work.bottom;
    EXPECT_EQ(rc.left, 616) << where;
    EXPECT_EQ(rc.top, 522) << where;
  }
}

TEST_F(ToastWindow, ALongTextKeepsTheWidthAndStaysInTheWorkArea) {
  ASSERT_TRUE(move_pointer(600, 500));
  HWND one_line = show_and_wait("a");
  ASSERT_TRUE(one_line);
  RECT short_rc;
  GetWindowRect(one_line, &short_rc);

  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"a 1,000-letter word", std::string(1000, 'a')},
      {"a 100,000-character body", test::repeated("OBS не отвечает ", 6250)},  // 16 characters each
  };
  using namespace toast_len;
  const float s = toast_scale(GetDpiForSystem());
  const int cap = scaled(s, right_margin) + scaled(s, text_left) + scaled(s, wrap_width);
  for (const Case& c : cases) {
    HWND toast = show_and_wait(c.body);
    ASSERT_TRUE(toast) << c.what;
    RECT rc;
    GetWindowRect(toast, &rc);
    const ScreenRect work = pointer_place().work;
    testing::Message where;
    where << c.what << ": toast " << rc.left << "," << rc.top << " " << rc.right - rc.left << "x"
          << rc.bottom - rc.top << ", work area " << work.left << "," << work.top << "-"
          << work.right << "," << work.bottom;
    EXPECT_LE(rc.right - rc.left, cap) << where;
    EXPECT_GT(rc.bottom - rc.top, short_rc.bottom - short_rc.top)
        << where << ": more lines than one";
    EXPECT_GE(rc.left, work.left) << where;
    EXPECT_LE(rc.right, work.right) << where;
    EXPECT_GE(rc.top, work.top) << where;
    EXPECT_LE(rc.bottom, work.bottom) << where;
  }
}

TEST_F(ToastWindow, IsSystemDpiAwareInAPerMonitorAwareProcess) {
  // As the program's manifest makes it (Wine already starts per-monitor aware,
  // so there the call is refused): the toast thread starts with the process's awareness.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ASSERT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);

  show_toast(ToastKind::Warning, "Предупреждение", "OBS не отвечает");
  ASSERT_TRUE(wait_for(3s, [] { return CURRENT_TOAST.load() != nullptr; }));
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(CURRENT_TOAST.load())),
            DPI_AWARENESS_SYSTEM_AWARE);
}

}  // namespace
}  // namespace kronvel
