/*
 * Checks the tray handlers against a real top-level window published through MAIN_WINDOW. It
 * covers which tray icon events show that window and request exactly one repaint, that a click
 * with no main window still requests a repaint, and how the two menu ids map to showing the window
 * or setting QUIT_REQUESTED.
 */
#include <gtest/gtest.h>

#include "main/app.hpp"

namespace kronvel {
namespace {

// A plain top-level window that stands in for the main window.
struct TestWindow {
  HWND hwnd;
  TestWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KronvelTestMain";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"test", WS_OVERLAPPEDWINDOW, 10, 10, 200, 200,
                           nullptr, nullptr, wc.hInstance, nullptr);
    // The handlers find the window only through MAIN_WINDOW. The destructor clears it before
    // destroying the window, so a later test never sees a dead handle.
    MAIN_WINDOW.store(hwnd);
  }
  ~TestWindow() {
    MAIN_WINDOW.store(nullptr);
    DestroyWindow(hwnd);
  }
};

// Each case pairs one event with whether it should show the window. Only a left button released by
// a click or a double-click is expected to.
TEST(TrayHandlers, LeftReleaseAndDoubleClickShowTheWindowOthersDoNothing) {
  struct Case { TrayIconEvent event; bool shows; };
  const Case cases[] = {
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{TrayEventKind::DoubleClick, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
  };
  TestWindow window;
  toolkit::Context ctx;
  for (const auto& c : cases) {
    // Each case starts hidden, so visibility afterwards shows what this one event did.
    ShowWindow(window.hwnd, SW_HIDE);
    // The repaint count on ctx accumulates across cases, so each case checks the difference: 1
    // when the window is shown, otherwise 0.
    auto before = ctx.repaint_requests();
    on_tray_icon_event(ctx, c.event);
    EXPECT_EQ(IsWindowVisible(window.hwnd) != FALSE, c.shows);
    EXPECT_EQ(ctx.repaint_requests() - before, c.shows ? 1u : 0u);
  }
  // IsWindowVisible cannot tell a minimised window from a restored one, so IsIconic checks the
  // restore separately.
  ShowWindow(window.hwnd, SW_MINIMIZE);
  on_tray_icon_event(ctx, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_FALSE(IsIconic(window.hwnd)) << "a minimised window is restored";
}

TEST(TrayHandlers, WithoutMainWindowOnlyRepaints) {
  // No window is published here, yet exactly one repaint is still expected.
  MAIN_WINDOW.store(nullptr);
  toolkit::Context ctx;
  on_tray_icon_event(ctx, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(ctx.repaint_requests(), 1u);
}

TEST(TrayHandlers, MenuOpenShowsAndQuitSetsTheFlag) {
  TestWindow window;
  toolkit::Context ctx;
  // Id 7 opens and id 8 quits. Id 9 matches neither and must change nothing.
  TrayMenuIds ids{"7", "8"};
  ShowWindow(window.hwnd, SW_HIDE);
  on_menu_event(ids, ctx, "9");
  EXPECT_FALSE(IsWindowVisible(window.hwnd));
  EXPECT_FALSE(QUIT_REQUESTED.load());
  on_menu_event(ids, ctx, "7");
  EXPECT_TRUE(IsWindowVisible(window.hwnd));
  EXPECT_FALSE(QUIT_REQUESTED.load());
  ShowWindow(window.hwnd, SW_HIDE);
  on_menu_event(ids, ctx, "8");
  EXPECT_TRUE(QUIT_REQUESTED.load());
  EXPECT_TRUE(IsWindowVisible(window.hwnd)) << "shown for its last frame";
}

}  // namespace
}  // namespace kronvel
