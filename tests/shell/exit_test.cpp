// The real application in the real toolkit, ended as a user ends it: at the
// moment its window is destroyed, the application must already have given
// back everything it registered, and nothing of it may outlive the loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "main/app.hpp"
#include "support/notification_area.hpp"
#include "support/own_wakes.hpp"
#include "support/temp_appdata.hpp"
#include "support/wait.hpp"
#include "support/watchdog.hpp"

namespace kronvel {
namespace {

// A combination nothing else on the test desktop uses: Ctrl+Alt+Shift+F19.
constexpr UINT TEST_MODS = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
constexpr UINT TEST_VK = VK_F19;

// What was true when the main window got WM_DESTROY.
struct AtDestroy {
  bool seen = false;
  bool still_marked = false;
  bool main_window_slot_set = false;
  bool hotkey_still_registered = false;
};
AtDestroy g_at_destroy;
WNDPROC g_toolkit_proc = nullptr;

bool combination_taken() {
  if (!RegisterHotKey(nullptr, 0xBFFF, TEST_MODS | MOD_NOREPEAT, TEST_VK)) return true;
  UnregisterHotKey(nullptr, 0xBFFF);
  return false;
}

LRESULT CALLBACK watching_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) {
    g_at_destroy.seen = true;
    g_at_destroy.still_marked = GetPropW(window, MAIN_WINDOW_PROP) != nullptr;
    g_at_destroy.main_window_slot_set = MAIN_WINDOW.load() != nullptr;
    g_at_destroy.hotkey_still_registered = combination_taken();
  }
  return CallWindowProcW(g_toolkit_proc, window, msg, wparam, lparam);
}

TEST(Exit, CleanUpRunsWhileTheWindowExistsAndLeavesNothingBehind) {
  test::TempAppData appdata;
  Config config = default_config();
  config.key = "F19";
  config.ctrl = config.alt = config.shift = true;
  config.close_to_tray = false;  // the close ends the program at once
  ASSERT_FALSE(combination_taken()) << "the test combination is taken already";

  toolkit::ContextRef context;
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> registered{false};
  g_at_destroy = {};
  test::Watchdog watchdog(std::chrono::seconds(20), "the run did not end after the window's close");
  std::thread closer([&] {
    for (int i = 0; i < 1000 && window.load() == nullptr; ++i) Sleep(10);
    Sleep(300);  // a few frames first
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  auto result = toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    context = ctx;
    auto app = create_app(ctx, config, false);
    registered = combination_taken();
    g_toolkit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        ctx->window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watching_proc)));
    window = ctx->window();
    return app;
  });
  closer.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(registered) << "the application registered its hotkey";

  ASSERT_TRUE(g_at_destroy.seen);
  EXPECT_FALSE(g_at_destroy.still_marked) << "the window property is removed before the window goes";
  EXPECT_FALSE(g_at_destroy.main_window_slot_set);
  EXPECT_FALSE(g_at_destroy.hotkey_still_registered) << "the hotkey is unregistered before the window goes";
  EXPECT_FALSE(IsWindow(window.load()));
  EXPECT_EQ(MAIN_WINDOW.load(), nullptr);
  // The hotkey and tray handlers hold the context: once they are cleared,
  // the test's copy is the last one.
  EXPECT_EQ(context.use_count(), 1);
}

// What was true inside the tray menu's own loop, right after WM_ENDSESSION
// had returned there.
struct InTheMenu {
  bool menu_open = false;
  bool tray_window_alive = false;
  bool tray_icon_present = true;
  bool main_window_slot_set = true;
  bool hotkey_still_registered = true;
};
InTheMenu g_in_the_menu;

// Runs inside whatever loop the UI thread is in: here the tray menu's.
void CALLBACK end_session_in_menu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HWND menu = FindWindowW(L"#32768", nullptr);
  HWND tray = FindWindowW(L"KronvelTrayWindow", nullptr);
  HWND main = MAIN_WINDOW.load();
  g_in_the_menu.menu_open = menu != nullptr && IsWindowVisible(menu);
  SendMessageW(main, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP);
  SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  g_in_the_menu.tray_window_alive = IsWindow(tray) != FALSE;
  g_in_the_menu.tray_icon_present = test::tray_icon_present(tray);
  g_in_the_menu.main_window_slot_set = MAIN_WINDOW.load() != nullptr;
  g_in_the_menu.hotkey_still_registered = combination_taken();
}

// Windows sends WM_ENDSESSION into whatever loop runs: inside the tray menu's
// the exit steps and the icon's removal are done before it returns, and the
// menu's window, still on the stack, goes only once the menu has ended. The
// taskbar sends its callback too, so the menu may open inside the loop's own
// wait for messages.
TEST(Exit, ASessionEndInsideTheTrayMenuEndsItBeforeAnythingUnderItGoes) {
  struct Case {
    const char* what;
    bool sent;
  };
  for (const Case c : {Case{"callback posted", false}, Case{"callback sent, as the taskbar sends it", true}}) {
    test::TempAppData appdata;
    Config config = default_config();
    config.key = "F19";
    config.ctrl = config.alt = config.shift = true;
    ASSERT_FALSE(combination_taken()) << c.what << ": the test combination is taken already";
    g_in_the_menu = {};
    HWND tray = nullptr;
    std::thread taskbar;
    test::Watchdog watchdog(std::chrono::seconds(20),
                            std::string(c.what) + ": the run did not end after the session end in the menu");
    auto result = toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
      auto app = create_app(ctx, config, false);
      tray = FindWindowW(L"KronvelTrayWindow", nullptr);
      if (c.sent)  // handled inside whatever GetMessage or PeekMessage the UI thread is in next
        taskbar = std::thread([tray] { SendNotifyMessageW(tray, TrayIcon::callback_message(), 0, WM_RBUTTONUP); });
      else
        PostMessageW(tray, TrayIcon::callback_message(), 0, WM_RBUTTONUP);  // opens the menu
      SetTimer(nullptr, 0, 500, end_session_in_menu);
      return app;
    });
    if (taskbar.joinable()) taskbar.join();
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    ASSERT_TRUE(g_in_the_menu.menu_open) << c.what << ": the session end came while the menu was open";
    EXPECT_TRUE(g_in_the_menu.tray_window_alive) << c.what << ": the menu's window went under its own loop";
    EXPECT_FALSE(g_in_the_menu.tray_icon_present) << c.what << ": the icon is left after WM_ENDSESSION";
    EXPECT_FALSE(g_in_the_menu.main_window_slot_set) << c.what;
    EXPECT_FALSE(g_in_the_menu.hotkey_still_registered) << c.what;
    EXPECT_FALSE(IsWindow(tray)) << c.what << ": the tray's window goes once the menu has ended";
  }
}

// An installer's Restart Manager, or a log-off, asks while the program sits
// in the tray and its loop waits for a message with no deadline: the exit
// steps run as WM_ENDSESSION comes in, and the loop ends by itself, not at
// whatever message happens to come next.
TEST(Exit, ASessionEndWhileTheLoopWaitsEndsTheLoop) {
  test::TempAppData appdata;
  test::OwnWakesOnly own_wakes;
  ASSERT_TRUE(own_wakes);
  Config config = default_config();
  config.key = "F19";
  config.ctrl = config.alt = config.shift = true;
  ASSERT_FALSE(combination_taken()) << "the test combination is taken already";
  std::atomic<HWND> window{nullptr}, tray{nullptr};
  bool idle = false, icon_left = true, loop_ended = false;
  DWORD_PTR answer = 0;
  test::Watchdog watchdog(std::chrono::seconds(20), "the run did not end after the session end");
  std::thread restart_manager([&] {
    test::wait_for([&] { return window.load() != nullptr; });
    // Idle: the wait without a deadline holds for a while.
    auto since = std::chrono::steady_clock::now();
    idle = test::wait_for([&] {
      const auto now = std::chrono::steady_clock::now();
      if (!own_wakes.waiting_without_deadline()) since = now;
      return now - since > std::chrono::milliseconds(300);
    });
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window.load(), WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &answer);
    SendMessageTimeoutW(window.load(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_BLOCK, 5000, &ignored);
    icon_left = test::tray_icon_present(tray.load());
    // The tray's window goes with the application, right after the loop.
    loop_ended = test::wait_for([&] { return !IsWindow(tray.load()); }, 5);
    if (!loop_ended) PostMessageW(window.load(), WM_NULL, 0, 0);  // let the run end
  });
  auto result = toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    auto app = create_app(ctx, config, false);
    tray = FindWindowW(L"KronvelTrayWindow", nullptr);
    window = ctx->window();
    return app;
  });
  restart_manager.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_NE(tray.load(), nullptr);
  ASSERT_TRUE(idle) << "the loop never sat waiting without a deadline";
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  EXPECT_FALSE(icon_left) << "the icon is left after WM_ENDSESSION";
  EXPECT_TRUE(loop_ended) << "the loop still waited 5 s after the session end: the process lives on without its icon";
}

}  // namespace
}  // namespace kronvel
