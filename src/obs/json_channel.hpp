// JSON messages over a WebSocket connection, with the user's error texts.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "obs/websocket.hpp"

namespace kronvel {

inline constexpr std::size_t MAX_JSON_DEPTH = 127;

// Exactly one JSON value between optional white space, nested at most
// MAX_JSON_DEPTH levels. Error: "{description} at line {} column {}".
std::expected<nlohmann::json, std::string> parse_json_payload(std::string_view payload);
// No white space, object keys in byte order.
std::string compact_json(const nlohmann::json& value);

// The next text or binary message as JSON; pings, pongs are skipped.
std::expected<nlohmann::json, std::string> read_json_message(ws::Connection& connection);
std::expected<void, std::string> send_json_message(ws::Connection& connection, const nlohmann::json& value);

}  // namespace kronvel
