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
    // A test that crashed left its folder; a later process may get the same
    // id, so a name is taken only when its folder is new.
    static int counter = 0;
    const std::filesystem::path base(tmp);
    std::filesystem::create_directories(base);
    do {
      path_ = base / (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    } while (!std::filesystem::create_directory(path_));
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
