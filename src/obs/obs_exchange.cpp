/*
 * Carries out one obs-websocket exchange on a fresh TCP connection. obs_request_with resolves the
 * host, connects within a time limit and performs the WebSocket handshake with the
 * obswebsocket.json subprotocol. It then hands the open connection to identify_and_request, which
 * sends Identify after Hello, waits for Identified, sends the GetStreamStatus request and waits
 * for the response that matches it. The JSON shapes and checks are kept in free functions that
 * need no socket. Every failure becomes a Russian message, and failures up to the handshake share
 * connection_error's text.
 */
#include "obs/obs_exchange.hpp"

#include <array>
#include <chrono>

#include "obs/json_channel.hpp"
#include "obs/tcp.hpp"
#include "obs/websocket.hpp"
#include "platform/base64.hpp"
#include "platform/crypto.hpp"

namespace kronvel {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// This bounds only the connect wait. The two timeouts below apply to each blocking receive and
// send on the socket afterwards.
constexpr auto CONNECT_LIMIT = 2s;
constexpr auto RECEIVE_TIMEOUT = 3000ms;
constexpr auto SEND_TIMEOUT = 2000ms;

// A hash failure is reported through error, and an empty string is returned. Callers must test
// error rather than the returned text.
std::string sha256_base64(std::string_view bytes, std::string& error) {
  auto digest = sha256(bytes);
  if (!digest) {
    error = digest.error();
    return {};
  }
  return base64_encode(std::span<const std::uint8_t>(*digest));
}

// Steps after the handshake; the caller closes whatever happens.
std::expected<json, std::string> identify_and_request(ws::Connection& connection, const std::string& password) {
  auto hello = read_json_message(connection);
  if (!hello) return std::unexpected(hello.error());

  std::optional<std::string> authentication;
  // Authentication is needed only when Hello carries both a challenge and a salt as strings. An
  // empty password is refused before any hashing.
  if (auto auth = hello_auth(*hello)) {
    if (password.empty()) return std::unexpected("в OBS включена аутентификация — укажите пароль");
    auto response = auth_response(password, *auth);
    if (!response) return std::unexpected(response.error());
    authentication = std::move(*response);
  }
  if (auto sent = send_json_message(connection, identify_message(authentication)); !sent)
    return std::unexpected(sent.error());

  auto identified = read_json_message(connection);
  if (!identified) return std::unexpected(identified.error());
  const json* op = member(*identified, "op");
  // Identified must carry op 2 as an integer. A value written as 2.0 fails is_integer.
  if (!op || !is_integer(*op, 2)) return std::unexpected("не удалось авторизоваться");

  if (auto sent = send_json_message(connection, stream_status_request()); !sent)
    return std::unexpected(sent.error());

  // Events and answers to other ids may come first; only silence or a
  // failed read ends the wait.
  for (;;) {
    auto message = read_json_message(connection);
    if (!message) return std::unexpected(message.error());
    // No count limits this loop. Only a matching response, the receive timeout or a failed read
    // ends it.
    if (is_matching_response(*message)) return std::move((*message)["d"]);
  }
}

}  // namespace

const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::string connection_error(const std::string& host, std::uint16_t port) {
  return "нет связи с OBS (" + host + ":" + std::to_string(port) + "). OBS запущен, WebSocket-сервер включён?";
}

std::string obs_url(const std::string& host, std::uint16_t port) {
  const std::string url_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "ws://" + url_host + ":" + std::to_string(port) + "/";
}

std::optional<HelloAuth> hello_auth(const json& hello) {
  const json* d = member(hello, "d");
  const json* auth = d ? member(*d, "authentication") : nullptr;
  const json* challenge = auth ? member(*auth, "challenge") : nullptr;
  const json* salt = auth ? member(*auth, "salt") : nullptr;
  if (!challenge || !salt || !challenge->is_string() || !salt->is_string()) return std::nullopt;
  return HelloAuth{challenge->get<std::string>(), salt->get<std::string>()};
}

std::expected<std::string, std::string> auth_response(std::string_view password, const HelloAuth& auth) {
  std::string error;
  // The secret is Base64(SHA-256(password + salt)). The response then hashes the secret +
  // challenge the same way, and an error from either step stops the chain.
  const std::string secret = sha256_base64(std::string(password) + auth.salt, error);
  if (!error.empty()) return std::unexpected("не удалось авторизоваться (" + error + ")");
  std::string response = sha256_base64(secret + auth.challenge, error);
  if (!error.empty()) return std::unexpected("не удалось авторизоваться (" + error + ")");
  return response;
}

json identify_message(const std::optional<std::string>& authentication) {
  // eventSubscriptions 0 asks OBS for no events, though the response loop still skips any that
  // arrive.
  json d = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
  if (authentication) d["authentication"] = *authentication;
  return {{"op", 1}, {"d", std::move(d)}};
}

json stream_status_request() {
  return {{"op", 6}, {"d", {{"requestType", "GetStreamStatus"}, {"requestId", REQUEST_ID}}}};
}

bool is_integer(const json& v, std::int64_t value) {
  // nlohmann can store a whole number as signed or unsigned, so both forms are compared. A
  // negative value never matches an unsigned number.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>() == value;
  if (v.is_number_unsigned()) return value >= 0 && v.get<std::uint64_t>() == static_cast<std::uint64_t>(value);
  return false;
}

bool is_matching_response(const json& message) {
  const json* op = member(message, "op");
  if (!op || !is_integer(*op, 7)) return false;
  const json* d = member(message, "d");
  const json* id = d ? member(*d, "requestId") : nullptr;
  // The id must be exactly the string REQUEST_ID, so answers to other requests are passed over.
  return id && id->is_string() && id->get_ref<const std::string&>() == REQUEST_ID;
}

std::expected<json, std::string> obs_request(const std::string& host, std::uint16_t port, const std::string& password) {
  return obs_request_with(host, port, password, system_resolve);
}

std::expected<json, std::string> obs_request_with(const std::string& host, std::uint16_t port,
                                                  const std::string& password, const Resolver& resolve) {
  // A failed Winsock start, resolution, connect, random key or handshake all report the same
  // connection text. Only a URL that make_client_request rejects keeps its own description.
  if (!ensure_winsock()) return std::unexpected(connection_error(host, port));
  const auto address = resolve_first(host, port, resolve);
  if (!address) return std::unexpected(connection_error(host, port));
  auto socket = connect_with_timeout(*address, CONNECT_LIMIT);
  if (!socket) return std::unexpected(connection_error(host, port));
  set_exchange_options(socket->get(), RECEIVE_TIMEOUT, SEND_TIMEOUT);

  auto request = ws::make_client_request(obs_url(host, port));
  if (!request) return std::unexpected(request.error().description);
  request->extra_headers.emplace_back("Sec-WebSocket-Protocol", std::string(OBS_SUBPROTOCOL));

  // The 16 random bytes, Base64-encoded to 24 characters, become the handshake key.
  std::array<std::uint8_t, 16> key_bytes{};
  if (!random_bytes(key_bytes)) return std::unexpected(connection_error(host, port));
  const std::string key = base64_encode(std::span<const std::uint8_t>(key_bytes));

  SocketTransport transport(socket->get());
  auto connection = ws::client_handshake(transport, *request, key);
  if (!connection) return std::unexpected(connection_error(host, port));

  // The result is kept while close and the two flushes below send the close frame. Their outcome
  // is ignored, and OBS's reply is never read.
  auto result = identify_and_request(*connection, password);

  // Say goodbye without waiting for OBS's answer; nothing here can fail the call.
  connection->close();
  (void)connection->flush();
  (void)connection->flush();
  return result;  // the socket closes as it goes out of scope
}

}  // namespace kronvel
