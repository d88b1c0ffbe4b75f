// The settings record and its file "%APPDATA%\Kronvel\config.json".
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kronvel {

struct Config {
  std::string host = "127.0.0.1";
  std::uint16_t port = 4455;
  std::string password;      // plain, memory only
  std::string password_enc;  // as read from the file; saving does not change it
  std::string key = "Insert";
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool win = false;
  bool with_ms = false;
  bool close_to_tray = true;
  bool autopaste = true;
  std::string field_id = "evidenceDesc";

  bool operator==(const Config&) const = default;
};

// The defaults, with the built-in password from the build settings.
Config default_config();
// Full path of config.json, or nothing when APPDATA is not set.
std::optional<std::wstring> config_path();
// Never fails: problems end in the defaults (see the file's rules).
Config load_config();
// Error: a finished text to show after the caller's prefix.
std::expected<void, std::string> save_config(const Config& config);

}  // namespace kronvel
