// A fresh APPDATA folder for one test; the old value comes back afterwards.
#pragma once
#include <windows.h>

#include <filesystem>

#include "support/environment_value.hpp"
#include "support/temp_dir.hpp"

namespace kronvel::test {

class TempAppData {
 public:
  TempAppData() = default;

  void unset() { appdata_.set(nullptr); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path config_file() const { return dir_.path() / L"Kronvel" / L"config.json"; }

 private:
  TempDir dir_{L"kronvel-test-"};
  EnvironmentValue appdata_{L"APPDATA", dir_.path().c_str()};
};

}  // namespace kronvel::test
