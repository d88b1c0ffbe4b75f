// An environment variable set for one scope; the old value (or its absence)
// comes back afterwards.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace kronvel::test {

class EnvironmentValue {
 public:
  // value nullptr: unset for the scope
  EnvironmentValue(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(name, old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    set(value);
  }
  ~EnvironmentValue() { set(old_ ? old_->c_str() : nullptr); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

  void set(const wchar_t* value) { SetEnvironmentVariableW(name_.c_str(), value); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

}  // namespace kronvel::test
