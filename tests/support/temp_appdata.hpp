// A fresh APPDATA folder for one test; the old value comes back afterwards.
#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kronvel::test {

class TempAppData {
 public:
  TempAppData() {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(L"APPDATA", old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static int counter = 0;
    dir_ = std::filesystem::path(tmp) /
           (L"kronvel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(dir_);
    SetEnvironmentVariableW(L"APPDATA", dir_.c_str());
  }
  ~TempAppData() {
    SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  void unset() { SetEnvironmentVariableW(L"APPDATA", nullptr); }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path config_file() const { return dir_ / L"Kronvel" / L"config.json"; }

 private:
  std::optional<std::wstring> old_;
  std::filesystem::path dir_;
};

}  // namespace kronvel::test
