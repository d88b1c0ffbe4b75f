// Placeholder until the Run value lands.
#include "autostart/autostart.hpp"

namespace kronvel {
std::expected<std::string, std::string> autostart_command() { return std::unexpected("нет"); }
std::expected<void, std::string> set_autostart(bool) { return std::unexpected("нет"); }
std::optional<std::string> read_autostart() { return std::nullopt; }
}  // namespace kronvel
