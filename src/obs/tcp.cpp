/*
 * Provides the TCP side of the OBS exchange on Winsock: a one-time startup, name resolution down
 * to one address, a connect bounded by a time limit, per-socket timeouts, and SocketTransport,
 * which moves bytes for the WebSocket layer. resolve_first accepts IPv4 and IPv6 literals directly
 * and calls the given resolver only for names. connect_with_timeout returns a socket in blocking
 * mode. set_exchange_options then gives that socket its receive and send timeouts, which bound
 * SocketTransport's recv and send calls.
 */
#include "obs/tcp.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/text.hpp"

namespace kronvel {

bool ensure_winsock() {
  // C++ runs a static local's initializer once, even with concurrent callers. A failed start is
  // remembered and never retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::optional<std::vector<Address>> system_resolve(const std::string& host) {
  ADDRINFOW hints{};
  // Only the socket type is fixed, so results of every family come back. No service is passed,
  // because resolve_first writes the port itself.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* list = nullptr;
  if (GetAddrInfoW(widen(host).c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::vector<Address> out;
  for (ADDRINFOW* p = list; p; p = p->ai_next) {
    // Entries without an address, or too large for sockaddr_storage, are skipped. A list left
    // empty is still returned as a value rather than as nothing.
    if (!p->ai_addr || p->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    std::memcpy(&a.storage, p->ai_addr, p->ai_addrlen);
    a.length = static_cast<int>(p->ai_addrlen);
    out.push_back(a);
  }
  FreeAddrInfoW(list);
  return out;
}

namespace {

// A DNS name has at most 253 characters beside a final dot, and its ASCII
// form is never shorter than the text: a longer host is no name, and the
// resolver's time on one grows with its length.
bool too_long_for_a_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::size_t characters = 0;
  for (char c : host)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > 253) return true;
  return false;
}

}  // namespace

std::optional<Address> resolve_first(const std::string& host, std::uint16_t port, const Resolver& resolve) {
  // A host with an embedded NUL is refused, because c_str here and in system_resolve would end the
  // text at that byte.
  if (host.find('\0') != std::string::npos || too_long_for_a_name(host)) return std::nullopt;
  Address a;
  // Literals need no resolver; a whole-text match only.
  sockaddr_in v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&a.storage, &v4, sizeof v4);
    a.length = sizeof v4;
    return a;
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&a.storage, &v6, sizeof v6);
    a.length = sizeof v6;
    return a;
  }

  const auto resolved = resolve(host);
  if (!resolved) return std::nullopt;
  // The first IPv4 or IPv6 address and only that one: no later one is tried.
  for (Address first : *resolved) {
    if (first.family() == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&first.storage)->sin_port = htons(port);
      return first;
    }
    if (first.family() == AF_INET6) {
      reinterpret_cast<sockaddr_in6*>(&first.storage)->sin6_port = htons(port);
      return first;
    }
  }
  return std::nullopt;
}

std::optional<Socket> connect_with_timeout(const Address& address, std::chrono::milliseconds limit) {
  Socket s(WSASocketW(address.family(), SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!s) return std::nullopt;
  u_long nonblocking = 1;
  // Non-blocking mode lets connect return at once with WSAEWOULDBLOCK instead of blocking the
  // thread until the connection completes or fails.
  if (ioctlsocket(s.get(), FIONBIO, &nonblocking) != 0) return std::nullopt;
  const int rc = connect(s.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  const int connect_error = rc == 0 ? 0 : WSAGetLastError();
  // Blocking mode is restored before the wait, so the socket this function returns is a blocking
  // one.
  nonblocking = 0;
  if (ioctlsocket(s.get(), FIONBIO, &nonblocking) != 0) return std::nullopt;
  if (rc == 0) return s;
  if (connect_error != WSAEWOULDBLOCK) return std::nullopt;

  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s.get(), &writable);
  FD_SET(s.get(), &failed);
  // Example: a 2 s limit is 2,000,000 µs, which gives a timeval of {2, 0}.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  timeval timeout{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  // Winsock ignores the first argument. A failed connect marks the socket in the failed set, and a
  // completed one marks it in the writable set.
  const int ready = select(0, nullptr, &writable, &failed, &timeout);
  if (ready <= 0) return std::nullopt;  // the wait failed, or the time is up
  // When the socket is not marked writable, SO_ERROR decides the outcome. A zero error is accepted
  // as connected.
  if (!FD_ISSET(s.get(), &writable)) {
    int pending = 0;
    int size = sizeof pending;
    if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0) return std::nullopt;
    if (pending != 0) return std::nullopt;
  }
  return s;
}

void set_exchange_options(SOCKET s, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  // The durations are passed as DWORD milliseconds: 3000 ms stays 3000. TCP_NODELAY sends small
  // frames at once instead of holding them back to join later data.
  DWORD rcv = static_cast<DWORD>(receive.count());
  DWORD snd = static_cast<DWORD>(send.count());
  BOOL nodelay = TRUE;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&rcv), sizeof rcv);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&snd), sizeof snd);
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
}

std::expected<std::size_t, ws::Error> SocketTransport::read_some(std::span<std::uint8_t> out) {
  // recv takes an int length, so a larger buffer is capped at INT_MAX. A return of 0, the peer's
  // orderly close, is passed on as zero bytes read.
  const int want = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
  for (;;) {
    const int got = recv(s_, reinterpret_cast<char*>(out.data()), want, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int code = WSAGetLastError();
    // An interrupted call is retried. Any other Winsock code becomes a ws::io_error.
    if (code == WSAEINTR) continue;
    return std::unexpected(ws::io_error(static_cast<std::uint32_t>(code)));
  }
}

std::expected<void, ws::Error> SocketTransport::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(s_, reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (sent == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      if (code == WSAEINTR) continue;
      return std::unexpected(ws::io_error(static_cast<std::uint32_t>(code)));
    }
    // send may accept only part of the chunk. The loop resends the rest until the span is empty.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace kronvel
