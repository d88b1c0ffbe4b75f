// The "Kronvel" value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kronvel {

// "\"{exe path}\" --autostart", or the I/O error text.
std::expected<std::string, std::string> autostart_command();
std::expected<void, std::string> set_autostart(bool enabled);
// The value's text, or nothing when it cannot be read.
std::optional<std::string> read_autostart();

namespace detail {
// The same, for any value under HKEY_CURRENT_USER (tests use a key of their own).
std::expected<void, std::string> set_autostart_at(std::string_view key, std::string_view name, bool enabled);
std::optional<std::string> read_autostart_at(std::string_view key, std::string_view name);
}  // namespace detail

}  // namespace kronvel
