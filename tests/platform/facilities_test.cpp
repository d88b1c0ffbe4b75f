/*
 * Drives the Win32 facilities through their hidden windows. Messages are sent straight to a window
 * so its procedure runs on the calling thread, and pump_messages lets work posted back to this
 * thread run. The hotkey tests check on which thread press and release reach the event handler,
 * and that the same keys cannot be held twice. The tray tests check icon creation, mouse events
 * and re-adding after a taskbar restart; the last test checks that both hidden windows survive a
 * close request. Event handlers are set through static functions, so tests that set one clear it
 * before their captured locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hotkey_manager.hpp"
#include "platform/tray.hpp"
#include "support/import_hook.hpp"
#include "support/notification_area.hpp"

namespace kronvel {
namespace {

// Dispatches every queued message of this thread for about ms milliseconds, sleeping 5 ms between
// rounds so the loop does not spin.
void pump_messages(int ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

TEST(HotkeyFacility, DeliversPressAtOnceAndReleaseFromAnotherThread) {
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  std::mutex m;
  std::vector<std::pair<std::uint32_t, HotkeyState>> events;
  DWORD ui_thread = GetCurrentThreadId();
  std::atomic<DWORD> release_thread{0};
  // The press must arrive on this thread inside the window procedure, while the release is
  // recorded from whichever thread reports it. The mutex guards events because the two threads
  // share it.
  HotkeyManager::set_event_handler([&](std::uint32_t id, HotkeyState state) {
    std::lock_guard lock(m);
    events.emplace_back(id, state);
    if (state == HotkeyState::Released) release_thread = GetCurrentThreadId();
    else EXPECT_EQ(GetCurrentThreadId(), ui_thread);
  });
  ASSERT_TRUE(manager->register_hotkey(0x4C, MOD_NOREPEAT, VK_F13));
  // SendMessageW runs the window procedure before returning, so the press has already been handled
  // by the next line.
  SendMessageW(manager->window(), WM_HOTKEY, 0x4C, 0);
  // F13 is up: the release may be reported before SendMessageW returns here.
  {
    std::lock_guard lock(m);
    ASSERT_GE(events.size(), 1u) << "the press, inside SendMessageW";
    EXPECT_EQ(events[0], std::make_pair(std::uint32_t{0x4C}, HotkeyState::Pressed));
  }
  auto events_seen = [&] {
    std::lock_guard lock(m);
    return events.size();
  };
  // Waits up to 500 rounds of 10 ms each for the release to arrive.
  for (int i = 0; i < 500 && events_seen() < 2; ++i) pump_messages(10);
  pump_messages(100);  // room for a wrong third event
  {
    std::lock_guard lock(m);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], std::make_pair(std::uint32_t{0x4C}, HotkeyState::Released));
    EXPECT_NE(release_thread.load(), ui_thread);
  }
  EXPECT_TRUE(manager->unregister_hotkey(0x4C));
  // The handler captures locals by reference, and clearing it keeps a later event from reaching
  // them after the test returns.
  HotkeyManager::set_event_handler({});
}

// The watcher starts inside the window procedure: its failure must stay there.
TEST(HotkeyFacility, APressCountsWhenTheReleaseWatcherCannotStart) {
  auto manager = HotkeyManager::create();
  ASSERT_TRUE(manager) << manager.error();
  std::vector<std::pair<std::uint32_t, HotkeyState>> events;
  HotkeyManager::set_event_handler(
      [&](std::uint32_t id, HotkeyState state) { events.emplace_back(id, state); });
  ASSERT_TRUE(manager->register_hotkey(0x4C, MOD_NOREPEAT, VK_F13));
  {
    test::NoThreadStarts no_threads;
    ASSERT_TRUE(no_threads);
    // Only this one message is sent while no_threads is in scope; the guard ends before messages
    // are pumped.
    SendMessageW(manager->window(), WM_HOTKEY, 0x4C, 0);
  }
  pump_messages(100);
  // Exactly one press and no release: the handler still saw the press although the watcher never
  // ran.
  EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, HotkeyState>>{{0x4C, HotkeyState::Pressed}}));
  EXPECT_TRUE(manager->unregister_hotkey(0x4C));
  HotkeyManager::set_event_handler({});
}

TEST(HotkeyFacility, ASecondRegistrationOfTheSameKeysFails) {
  auto first = HotkeyManager::create();
  auto second = HotkeyManager::create();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->register_hotkey(1, MOD_CONTROL | MOD_NOREPEAT, VK_F14));
  auto taken = second->register_hotkey(2, MOD_CONTROL | MOD_NOREPEAT, VK_F14);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), 1409u);  // ERROR_HOTKEY_ALREADY_REGISTERED
  EXPECT_TRUE(first->unregister_hotkey(1));
  // Once the first manager gives the keys up they are free for the second. The first's second
  // unregister then fails because it holds nothing.
  EXPECT_TRUE(second->register_hotkey(2, MOD_CONTROL | MOD_NOREPEAT, VK_F14));
  EXPECT_FALSE(first->unregister_hotkey(1)) << "nothing left to unregister";
}

TEST(TrayIcon, BuildsAndReportsMouseMessagesAsEvents) {
  // Each call to new_item_id gives a different id; the middle entry has an empty id and label.
  std::vector<MenuItem> menu{{TrayIcon::new_item_id(), L"Открыть"}, {"", L""}, {TrayIcon::new_item_id(), L"Выход"}};
  EXPECT_NE(menu[0].id, menu[2].id);
  // The image is 32 by 32 with 4 bytes per pixel, 4096 bytes in all; the 10-byte image below does
  // not match size 32 and is refused.
  auto tray = TrayIcon::create(menu, std::vector<std::uint8_t>(32 * 32 * 4, 0xFF), 32, L"Kronvel");
  ASSERT_TRUE(tray) << tray.error();
  std::vector<TrayIconEvent> seen;
  TrayIcon::set_icon_handler([&](const TrayIconEvent& e) { seen.push_back(e); });
  // The mouse message travels in lParam of the callback message.
  SendMessageW(tray->window(), TrayIcon::callback_message(), 0, WM_LBUTTONDOWN);
  SendMessageW(tray->window(), TrayIcon::callback_message(), 0, WM_LBUTTONUP);
  SendMessageW(tray->window(), TrayIcon::callback_message(), 0, WM_LBUTTONDBLCLK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].state, ButtonState::Down);
  // A button-up is reported as a click with state Up, and a double click as its own kind.
  EXPECT_EQ(seen[1].kind, TrayEventKind::Click);
  EXPECT_EQ(seen[1].state, ButtonState::Up);
  EXPECT_EQ(seen[2].kind, TrayEventKind::DoubleClick);
  TrayIcon::set_icon_handler({});
  EXPECT_FALSE(TrayIcon::create(menu, std::vector<std::uint8_t>(10), 32, L"Kronvel"))
      << "a wrong image size is refused";
}

// Explorer's restart (TaskbarCreated) brings the icon back, but never once
// the exit steps have taken it away.
TEST(TrayIcon, ComesBackAfterExplorersRestartUntilRemoved) {
  const std::vector<MenuItem> menu{{TrayIcon::new_item_id(), L"Открыть"}};
  auto tray = TrayIcon::create(menu, std::vector<std::uint8_t>(32 * 32 * 4, 0xFF), 32, L"Kronvel");
  ASSERT_TRUE(tray) << tray.error();
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray->window();
  // 1 is the icon id the tray is expected to use, so the delete below removes its icon.
  data.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &data);  // as a new Explorer knows nothing of it
  ASSERT_FALSE(test::tray_icon_present(tray->window()));
  SendMessageW(tray->window(), taskbar_created, 0, 0);
  EXPECT_TRUE(test::tray_icon_present(tray->window())) << "added again for the new taskbar";

  tray->remove();
  EXPECT_FALSE(test::tray_icon_present(tray->window()));
  SendMessageW(tray->window(), taskbar_created, 0, 0);
  EXPECT_FALSE(test::tray_icon_present(tray->window())) << "added again after remove()";
}

// Only the program ends its hidden windows: a close sent to one (Alt+F4 on
// the tray's window, which its menu leaves in the foreground) changes nothing.
TEST(HiddenWindows, IgnoreACloseFromOutside) {
  auto manager = HotkeyManager::create();
  const std::vector<MenuItem> menu{{TrayIcon::new_item_id(), L"Открыть"}};
  auto tray = TrayIcon::create(menu, std::vector<std::uint8_t>(32 * 32 * 4, 0xFF), 32, L"Kronvel");
  ASSERT_TRUE(manager && tray);
  // Each window gets both the system-menu close and WM_CLOSE, and must still exist afterwards.
  for (HWND window : {manager->window(), tray->window()}) {
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
  }
}

}  // namespace
}  // namespace kronvel
