// One obs-websocket 5 exchange over a connection of its own: Hello,
// Identify, Identified, one GetStreamStatus request and its response.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kronvel {

inline constexpr std::string_view REQUEST_ID = "kronvel";
inline constexpr std::string_view OBS_SUBPROTOCOL = "obswebsocket.json";

struct Address;  // obs/tcp.hpp
// A host's addresses in the resolver's order, of any family; nothing when
// resolution fails.
using Resolver = std::function<std::optional<std::vector<Address>>(const std::string& host)>;

// The `d` object of the RequestResponse that carries REQUEST_ID.
std::expected<nlohmann::json, std::string> obs_request(const std::string& host, std::uint16_t port,
                                                       const std::string& password);
// The same with another resolver in place of the system's.
std::expected<nlohmann::json, std::string> obs_request_with(const std::string& host, std::uint16_t port,
                                                            const std::string& password, const Resolver& resolve);

// The pieces of the exchange that need no socket.
std::string connection_error(const std::string& host, std::uint16_t port);
std::string obs_url(const std::string& host, std::uint16_t port);

struct HelloAuth {
  std::string challenge;
  std::string salt;
};
// Present only when Hello's challenge and salt are both strings.
std::optional<HelloAuth> hello_auth(const nlohmann::json& hello);
// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
std::expected<std::string, std::string> auth_response(std::string_view password, const HelloAuth& auth);
nlohmann::json identify_message(const std::optional<std::string>& authentication);
nlohmann::json stream_status_request();
// A number written without fraction or exponent that equals value.
bool is_integer(const nlohmann::json& v, std::int64_t value);
bool is_matching_response(const nlohmann::json& message);

// The member of an object, or nothing (also when v is no object).
const nlohmann::json* member(const nlohmann::json& v, std::string_view key);

}  // namespace kronvel
