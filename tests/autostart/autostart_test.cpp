/*
 * Tests autostart registration against a throwaway key under HKEY_CURRENT_USER whose name carries
 * this process's id, so the real Run key stays untouched, and the fixture deletes the whole tree
 * after each test. The helpers write raw values directly, bypassing the code under test, to probe
 * how the reader handles value types and lengths. One test relaunches a copy of this executable
 * from a folder with a non-ASCII name and passes the key through an environment variable. The copy
 * then writes its own command, and the parent reads it back.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "autostart/autostart.hpp"
#include "platform/text.hpp"

namespace kronvel {
namespace {

namespace fs = std::filesystem;

// A Run-like key of this test process's own, removed afterwards, so the real
// Run key is never touched.
class AutostartAt : public ::testing::Test {
 protected:
  // RegDeleteTreeW removes the key and everything under it, and its result is ignored, so tests
  // that never created the key still tear down.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(key).c_str()); }

  // A fatal ASSERT inside this void helper only returns from the helper, so the calling test goes
  // on and reports its own failures afterwards.
  void set_raw(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, widen(key).c_str(), L"Kronvel", type, data, size), ERROR_SUCCESS);
  }
  void set_text(const std::wstring& text) {
    // The size is in bytes and counts the terminating null: 1023 characters become (1023 + 1) * 2
    // = 2048 bytes.
    set_raw(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // Returns 0 when the key cannot be opened, and otherwise the number of values the key holds,
  // which shows that a second write replaces the value rather than adding one.
  DWORD value_count() {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(h);
    return values;
  }

  const std::string key = "Software\\KronvelTest\\Run-" + std::to_string(GetCurrentProcessId());
};

std::string own_path() {
  // GetModuleFileNameW returns the characters copied, not counting the terminator, so n bounds the
  // view exactly.
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return narrow(std::wstring_view(path, n));
}

TEST(Autostart, CommandIsTheQuotedExecutableAndTheArgument) {
  auto command = autostart_command();
  ASSERT_TRUE(command) << command.error();
  const std::string path = own_path();
  // For an executable at C:\t\a.exe the expected command is "C:\t\a.exe" in quotes followed by a
  // space and --autostart.
  EXPECT_EQ(*command, std::string("\"").append(path).append("\" --autostart"));
}

TEST_F(AutostartAt, OnWritesTheCommandAsAStringValue) {
  ASSERT_TRUE(detail::set_autostart_at(key, "Kronvel", true));
  // The repeated call must also succeed and still leave exactly one value.
  ASSERT_TRUE(detail::set_autostart_at(key, "Kronvel", true));
  EXPECT_EQ(value_count(), 1u);
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), autostart_command().value());
  DWORD type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(key).c_str(), L"Kronvel", RRF_RT_ANY, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
}

TEST_F(AutostartAt, OffRemovesTheValueAndSucceedsWhenItIsAbsent) {
  ASSERT_TRUE(detail::set_autostart_at(key, "Kronvel", true));
  EXPECT_TRUE(detail::set_autostart_at(key, "Kronvel", false));
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::nullopt);
  EXPECT_TRUE(detail::set_autostart_at(key, "Kronvel", false));
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::nullopt);
}

TEST_F(AutostartAt, ReadsOnlyStringsThatFitTheBuffer) {
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::nullopt) << "no key";

  set_text(std::wstring(1023, L'a'));
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::string(1023, 'a'));
  // 1023 characters read back but 1024 do not, which pins the reader's limit to that boundary.
  set_text(std::wstring(1024, L'a'));
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::nullopt);

  DWORD number = 1;
  // A REG_DWORD is not a string, so the reader must refuse it even though the value exists.
  set_raw(REG_DWORD, &number, sizeof number);
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), std::nullopt);

  set_text(L"\"C:\\Программы\\Кронвел\\Kronvel.exe\" --autostart");
  EXPECT_EQ(detail::read_autostart_at(key, "Kronvel"), "\"C:\\Программы\\Кронвел\\Kronvel.exe\" --autostart");
}

TEST_F(AutostartAt, RegistryFailureNamesTheCode) {
  // Key names are limited to 255 characters.
  auto result = detail::set_autostart_at(std::string(300, 'k'), "Kronvel", true);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("ошибка реестра (")) << result.error();
  EXPECT_TRUE(result.error().ends_with(")")) << result.error();
}

// Run from a copy of this executable in a folder with a non-ASCII name: the
// copy writes its own command, the original reads it back.
constexpr wchar_t CHILD_KEY_VAR[] = L"KRONVEL_TEST_AUTOSTART_KEY";

TEST_F(AutostartAt, NonAsciiExecutablePathRoundTrips) {
  wchar_t child_key[512];
  // When the variable is set, this process is the launched copy. A result of 512 or more means the
  // buffer was too small and the value was not copied, so that case falls through to the parent's
  // branch.
  if (DWORD n = GetEnvironmentVariableW(CHILD_KEY_VAR, child_key, 512); n > 0 && n < 512) {
    ASSERT_TRUE(detail::set_autostart_at(narrow(child_key), "Kronvel", true));
    return;
  }
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path dir = fs::path(tmp) / (L"Кронвел-тест-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(dir);
  fs::path copy = dir / L"автозапуск.exe";
  fs::copy_file(widen(own_path()), copy, fs::copy_options::overwrite_existing);

  // The child inherits this environment because CreateProcessW gets nullptr for it, and the
  // variable is cleared straight afterwards so later tests in this process take the parent's
  // branch.
  SetEnvironmentVariableW(CHILD_KEY_VAR, widen(key).c_str());
  // The filter runs only this test in the child.
  std::wstring cmd = L"\"" + copy.wstring() + L"\" --gtest_filter=AutostartAt.NonAsciiExecutablePathRoundTrips";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(copy.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(CHILD_KEY_VAR, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  WaitForSingleObject(pi.hProcess, 60000);
  // The code starts at 1 so that a failed GetExitCodeProcess counts as a failure, and a child
  // still running after 60 s reports STILL_ACTIVE, which is also not 0.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);

  auto value = detail::read_autostart_at(key, "Kronvel");
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->starts_with("\"")) << *value;
  // The value ending with the copy's file name shows that the child wrote its own path, not the
  // parent's.
  EXPECT_TRUE(value->ends_with("\\автозапуск.exe\" --autostart")) << *value;
  EXPECT_NE(value->find("Кронвел-тест-"), std::string::npos) << *value;
  // The error_code overload keeps a cleanup failure from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kronvel
