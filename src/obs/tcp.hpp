// The TCP side of an exchange: Winsock start, address choice, the connect
// with its time limit, the socket options, and the socket as a byte stream.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "obs/obs_exchange.hpp"
#include "obs/websocket.hpp"

namespace kronvel {

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = std::exchange(other.s_, INVALID_SOCKET);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET get() const { return s_; }
  explicit operator bool() const { return s_ != INVALID_SOCKET; }
  void reset() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// WSAStartup 2.2, once per process; false when Winsock cannot start.
bool ensure_winsock();

// A resolved address with the port filled in.
struct Address {
  sockaddr_storage storage{};
  int length = 0;
  int family() const { return storage.ss_family; }
};

// getaddrinfo for stream sockets, its results in its order.
std::optional<std::vector<Address>> system_resolve(const std::string& host);

// An IPv4 dotted-decimal or unbracketed IPv6 literal, else the resolver's
// first IPv4 or IPv6 address. Nothing when the host cannot be resolved,
// holds a NUL or is longer than any DNS name (never asked of the resolver).
std::optional<Address> resolve_first(const std::string& host, std::uint16_t port,
                                     const Resolver& resolve = system_resolve);

// A connected blocking socket, or nothing within the time limit. The socket
// is not inherited by child processes.
std::optional<Socket> connect_with_timeout(const Address& address, std::chrono::milliseconds limit);

// SO_RCVTIMEO, SO_SNDTIMEO and TCP_NODELAY; failures are ignored.
void set_exchange_options(SOCKET s, std::chrono::milliseconds receive, std::chrono::milliseconds send);

class SocketTransport final : public ws::Transport {
 public:
  explicit SocketTransport(SOCKET s) : s_(s) {}
  std::expected<std::size_t, ws::Error> read_some(std::span<std::uint8_t> out) override;
  std::expected<void, ws::Error> write_all(std::span<const std::uint8_t> bytes) override;

 private:
  SOCKET s_;
};

}  // namespace kronvel
