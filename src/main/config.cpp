// Placeholder until the settings file lands.
#include "main/config.hpp"

namespace kronvel {
Config default_config() {
  Config c;
  c.password = KRONVEL_DEFAULT_PASSWORD;
  return c;
}
std::optional<std::wstring> config_path() { return std::nullopt; }
Config load_config() { return default_config(); }
std::expected<void, std::string> save_config(const Config&) {
  return std::unexpected("не найдена папка APPDATA");
}
}  // namespace kronvel
