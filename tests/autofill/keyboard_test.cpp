// The keyboard fallback for real: Ctrl+A, Ctrl+V into an edit control in front.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "autofill/autofill_with.hpp"
#include "autofill/fake_uia.hpp"
#include "support/clipboard_text.hpp"

namespace kronvel {
namespace {

// This holds the EDIT's own procedure, returned by SetWindowLongPtrW, which the subclass forwards
// every other message to.
WNDPROC g_edit_proc = nullptr;

// A classic EDIT ignores Ctrl+A; the browser field it stands in for selects all.
LRESULT CALLBACK select_all_edit(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  // Ctrl+A arrives as WM_CHAR with character code 1, and EM_SETSEL with 0 and -1 selects the whole
  // text.
  if (msg == WM_CHAR && wp == 1) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return 0;
  }
  return CallWindowProcW(g_edit_proc, edit, msg, wp, lp);
}

std::wstring text_of(HWND window) {
  std::wstring text(GetWindowTextLengthW(window), L'\0');
  // The length passed counts the terminator that std::wstring keeps after its characters.
  GetWindowTextW(window, text.data(), static_cast<int>(text.size() + 1));
  return text;
}

// The windows belong to this thread, so input from the worker reaches the edit only while this
// loop dispatches messages every 5 ms, until done() holds or span runs out.
void pump_for(std::chrono::milliseconds span, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end && !done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

TEST(AutofillKeyboard, ReplacesTheFieldWithTheClipboardText) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(0, L"STATIC", L"Kronvel paste target", WS_OVERLAPPEDWINDOW,
                                100, 100, 400, 120, nullptr, nullptr, instance, nullptr);
  ASSERT_TRUE(window);
  HWND edit = CreateWindowExW(0, L"EDIT", L"старый текст", WS_CHILD | WS_VISIBLE | WS_BORDER,
                              10, 10, 360, 30, window, nullptr, instance, nullptr);
  ASSERT_TRUE(edit);
  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(select_all_edit)));
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(edit);
  // The condition is never true, so this pumps the full 300 ms before the foreground window is
  // checked.
  pump_for(std::chrono::milliseconds(300), [] { return false; });
  ASSERT_EQ(GetForegroundWindow(), window);

  const std::wstring pasted = L"00:12:34";
  ASSERT_TRUE(test::put_on_clipboard(window, pasted));

  // Real window, class, pause and SendInput; a tree whose field has no Value pattern.
  testing::FakeTree tree(testing::Script{.has_pattern = false});
  AutofillHooks hooks = system_autofill_hooks();
  hooks.create_automation = [&tree](IUIAutomation** out) { return tree.create(out); };
  std::atomic<int> result{-1};
  // autofill_with runs on a worker because this thread must keep pumping, and -1 marks that it has
  // not finished.
  std::thread worker([&] { result = autofill_with("evidenceDesc", "00:12:34", hooks) ? 1 : 0; });

  pump_for(std::chrono::seconds(5), [&] { return result != -1 && text_of(edit) == pasted; });
  worker.join();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(tree.window_seen, window);
  EXPECT_EQ(text_of(edit), pasted);
  EXPECT_TRUE(tree.balanced());
  DestroyWindow(window);
}

}  // namespace
}  // namespace kronvel
