// A fresh folder under the temp path for one test; removed afterwards.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kronvel::test {

class TempDir {
 public:
  explicit TempDir(const std::wstring& prefix) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static int counter = 0;
    path_ = std::filesystem::path(tmp) /
            (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kronvel::test
