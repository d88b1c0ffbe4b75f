#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "action/clipboard.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;

bool open_with_retries() {
  for (int i = 0; i < 100; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

// The CF_UNICODETEXT on the clipboard, exactly as stored.
std::optional<std::wstring> clipboard_unicode() {
  if (!open_with_retries()) return std::nullopt;
  std::optional<std::wstring> text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = std::wstring(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool format_present(const wchar_t* name) {
  UINT format = RegisterClipboardFormatW(name);
  return IsClipboardFormatAvailable(format) != FALSE;
}

// Puts something of a private format alone on the clipboard.
void put_private_format() {
  ASSERT_TRUE(open_with_retries());
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(SetClipboardData(RegisterClipboardFormatW(L"KronvelTestFormat"), memory), nullptr);
  CloseClipboard();
}

TEST(Clipboard, RoundTripAsUtf16) {
  struct Case { const char* utf8; std::wstring utf16; };
  const Case cases[] = {
      {"01:02:03", L"01:02:03"},
      {"Тайм-код 01:02:03", L"Тайм-код 01:02:03"},
      {"\U0001F3AC 01:02:03 \U00010400", std::wstring{0xD83C, 0xDFAC} + L" 01:02:03 " +
                                              std::wstring{0xD801, 0xDC00}},
      {"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    put_private_format();
    auto set = set_clipboard_text(c.utf8);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(clipboard_unicode(), c.utf16);
    // The whole content is replaced, and nothing keeps it from history or monitors.
    EXPECT_FALSE(format_present(L"KronvelTestFormat"));
    EXPECT_FALSE(format_present(L"ExcludeClipboardContentFromMonitorProcessing"));
    EXPECT_FALSE(format_present(L"CanIncludeInClipboardHistory"));
    EXPECT_FALSE(format_present(L"CanUploadToCloudClipboard"));
  }
}

// Another thread keeps the clipboard open for a while, as another program would:
// with a window of its own, since Wine lets an owner-less open pass another one.
struct Holder {
  explicit Holder(std::chrono::milliseconds hold) {
    thread = std::thread([this, hold] {
      HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
      opened = OpenClipboard(window) != FALSE;
      ready = true;
      std::this_thread::sleep_for(hold);
      if (opened) CloseClipboard();
      if (window != nullptr) DestroyWindow(window);
    });
    while (!ready) std::this_thread::sleep_for(1ms);
  }
  ~Holder() { thread.join(); }
  std::atomic<bool> ready{false};
  bool opened = false;
  std::thread thread;
};

TEST(Clipboard, HeldLongerThanTheRetriesFailsAfterAboutASecond) {
  ASSERT_TRUE(set_clipboard_text("before"));
  std::expected<void, std::string> set;
  std::chrono::steady_clock::duration took{};
  {
    Holder holder(2s);
    ASSERT_TRUE(holder.opened);
    auto start = std::chrono::steady_clock::now();
    set = set_clipboard_text("after");
    took = std::chrono::steady_clock::now() - start;
  }
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(),
            "Не удалось записать в буфер обмена: The native clipboard is not accessible due to "
            "being held by another party.");
  auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_GT(took_ms, 600) << "gave up too early";
  EXPECT_LT(took_ms, 1900) << "kept trying too long";
  EXPECT_EQ(clipboard_unicode(), L"before") << "the old content stays";
}

TEST(Clipboard, ReleasedAfterAFewAttemptsSucceeds) {
  std::expected<void, std::string> set;
  {
    Holder holder(100ms);
    ASSERT_TRUE(holder.opened);
    set = set_clipboard_text("00:42:00");
  }
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(clipboard_unicode(), L"00:42:00");
}

}  // namespace
}  // namespace kronvel
