// A fresh APPDATA folder for one test; the old value comes back afterwards.
#pragma once
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace kronvel::test {

class TempAppData {
 public:
  TempAppData() {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(L"APPDATA", old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(L"APPDATA", dir_.path().c_str());
  }
  ~TempAppData() { SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr); }
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  void unset() { SetEnvironmentVariableW(L"APPDATA", nullptr); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path config_file() const { return dir_.path() / L"Kronvel" / L"config.json"; }

 private:
  std::optional<std::wstring> old_;
  TempDir dir_{L"kronvel-test-"};
};

}  // namespace kronvel::test
