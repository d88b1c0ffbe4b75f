// The "Kronvel" value under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#pragma once
#include <expected>
#include <optional>
#include <string>

namespace kronvel {

// "\"{exe path}\" --autostart", or the I/O error text.
std::expected<std::string, std::string> autostart_command();
std::expected<void, std::string> set_autostart(bool enabled);
// The value's text, or nothing when it cannot be read.
std::optional<std::string> read_autostart();

}  // namespace kronvel
