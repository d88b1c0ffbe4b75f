// The OBS WebSocket client's one entry for the rest of the program.
#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "obs/stream_status.hpp"

namespace kronvel {

// One obs-websocket exchange (GetStreamStatus). Error: a finished Russian text,
// lower-case first letter unless it begins with "OBS". Blocking; worker threads.
std::expected<StreamStatus, std::string> get_stream_status(const std::string& host,
                                                           std::uint16_t port,
                                                           const std::string& password);

// The `d` object of the response as a StreamStatus, or OBS's refusal.
std::expected<StreamStatus, std::string> stream_status_from_response(const nlohmann::json& d);

}  // namespace kronvel
