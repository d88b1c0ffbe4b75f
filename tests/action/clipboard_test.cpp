#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

// Another program keeps the clipboard open until released: a helper process
// with a window of its own (clipboard_holder.exe, beside this executable).
// It holds until told, so a slow machine cannot let the write through early.
class Holder {
 public:
  Holder() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    release_ = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    HANDLE read = nullptr, write = nullptr;
    if (release_ == nullptr || !CreatePipe(&read, &write, &inherit, 0)) {
      status_ = "no event or pipe";
      return;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    // Not our own output: a Wine process the helper starts (the desktop) would
    // inherit it and keep the test's output open after the test ends.
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                              0, nullptr);

    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"clipboard_holder.exe";
    std::wstring command = L"\"" + path + L"\" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(release_)) + L" " +
                           std::to_wstring(LONGEST_HOLD_MS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = write;
    startup.hStdError = null;
    PROCESS_INFORMATION info{};
    bool started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info) != FALSE;
    DWORD error = GetLastError();
    CloseHandle(write);  // the helper's end only: its exit ends the read below
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) {
      status_ = "not started: error " + std::to_string(error);
      CloseHandle(read);
      return;
    }
    process_ = info.hProcess;
    CloseHandle(info.hThread);

    char c;
    DWORD got = 0;
    while (ReadFile(read, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      if (c != '\r') status_ += c;  // text-mode output ends lines with \r\n
    CloseHandle(read);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    release();
    if (release_ != nullptr) CloseHandle(release_);
  }

  bool held() const { return status_ == "held"; }
  const std::string& status() const { return status_; }

  // Closes the clipboard and waits until the helper has ended.
  void release() {
    if (process_ == nullptr) return;
    SetEvent(release_);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  static constexpr DWORD LONGEST_HOLD_MS = 30000;  // in case the test never releases
  HANDLE release_ = nullptr;
  HANDLE process_ = nullptr;
  std::string status_;
};

TEST(Clipboard, HeldLongerThanTheRetriesFailsAfterAboutASecond) {
  ASSERT_TRUE(set_clipboard_text("before"));
  std::expected<void, std::string> set;
  std::chrono::steady_clock::duration took{};
  {
    Holder holder;
    ASSERT_TRUE(holder.held()) << holder.status();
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
    Holder holder;
    ASSERT_TRUE(holder.held()) << holder.status();
    std::thread writer([&set] { set = set_clipboard_text("00:42:00"); });
    // Released while the write is still retrying: its first attempts were refused.
    std::this_thread::sleep_for(100ms);
    holder.release();
    writer.join();
  }
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(clipboard_unicode(), L"00:42:00");
}

}  // namespace
}  // namespace kronvel
