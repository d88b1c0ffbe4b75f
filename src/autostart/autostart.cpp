/*
 * Manages a REG_SZ value under the current user's Run key whose data is this executable's quoted
 * path followed by --autostart. set_autostart writes or deletes the value, and read_autostart
 * returns its stored text. Both go through detail functions that take the key and value name as
 * arguments.
 */
#include "autostart/autostart.hpp"

#include <windows.h>

#include "platform/text.hpp"

namespace kronvel {

namespace {
constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view VALUE_NAME = "Kronvel";

std::string registry_error(LSTATUS code) { return "ошибка реестра (" + std::to_string(code) + ")"; }
}  // namespace

std::expected<std::string, std::string> autostart_command() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles (260,
  // 520 and so on) until the count is smaller.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::unexpected(os_error_text(GetLastError()));
    // A full buffer means the path may have been cut: try a larger one.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The quotes keep a path with spaces as one program name: C:\A B\k.exe becomes "C:\A B\k.exe"
  // --autostart.
  std::string command = "\"";
  command += narrow(path);
  command += "\" --autostart";
  return command;
}

std::expected<void, std::string> set_autostart(bool enabled) {
  return detail::set_autostart_at(RUN_KEY, VALUE_NAME, enabled);
}

std::optional<std::string> read_autostart() { return detail::read_autostart_at(RUN_KEY, VALUE_NAME); }

namespace detail {

std::expected<void, std::string> set_autostart_at(std::string_view key, std::string_view name, bool enabled) {
  const std::wstring wkey = widen(key);
  const std::wstring wname = widen(name);
  if (!enabled) {
    LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str());
    // A value that is already gone counts as success, so disabling twice is not an error.
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return {};
    return std::unexpected(registry_error(rc));
  }
  std::expected<std::string, std::string> command = autostart_command();
  if (!command) return std::unexpected(command.error());
  const std::wstring data = widen(*command);
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  LSTATUS rc = RegSetKeyValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), REG_SZ, data.c_str(), bytes);
  if (rc != ERROR_SUCCESS) return std::unexpected(registry_error(rc));
  return {};
}

std::optional<std::string> read_autostart_at(std::string_view key, std::string_view name) {
  const std::wstring wkey = widen(key);
  const std::wstring wname = widen(name);
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
  // Any failure reads as no value, including a missing value, a non-string type or data too large
  // for the 1024-unit buffer.
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // size comes back in bytes, 2 per wchar_t; the NUL unit is then dropped.
  DWORD units = size / 2;
  if (units > 0) --units;  // the terminating NUL
  return narrow(std::wstring_view(buffer, units));
}

}  // namespace detail

}  // namespace kronvel
