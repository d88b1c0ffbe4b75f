// Placeholder until the client lands.
#include "obs/obs_client.hpp"

namespace kronvel {
std::expected<StreamStatus, std::string> get_stream_status(const std::string& host,
                                                           std::uint16_t port,
                                                           const std::string&) {
  return std::unexpected("нет связи с OBS (" + host + ":" + std::to_string(port) +
                         "). OBS запущен, WebSocket-сервер включён?");
}
}  // namespace kronvel
