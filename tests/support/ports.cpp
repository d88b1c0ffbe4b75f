/*
 * Holds loopback ports for a test by keeping its own sockets open until destruction. ClosedPort
 * binds without listening, so connects are refused; UnansweredPort listens with a backlog of one
 * and fills that backlog with its own non-blocking connects until one neither completes nor fails
 * within a second. Both go through bind_to, which binds exclusively and reports the port actually
 * taken, or 0 on any failure, and both report that 0 through port().
 */
#include "obs/tcp.hpp"  // Winsock first

#include "support/ports.hpp"

namespace kronvel::test {

namespace {

// Binds s to address:port (port 0: a free one); the port bound, or 0.
std::uint16_t bind_to(SOCKET s, const char* address, std::uint16_t port) {
  if (s == INVALID_SOCKET) return 0;
  // On Windows another socket could otherwise bind the same port with SO_REUSEADDR.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_storage storage{};
  int length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // A literal is tried as IPv4 first, then as IPv6: "::1" lands in the second branch, and a name
  // such as "localhost" binds nothing and gives 0.
  if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return 0;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0) return 0;
  // getsockname gives the port the system picked when 0 was asked for.
  if (getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  return ntohs(storage.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
}

int family_of(const char* address) {
  in6_addr any;
  // Anything that is not an IPv6 literal is given AF_INET, and bind_to then rejects it if it is
  // not an IPv4 literal either.
  return inet_pton(AF_INET6, address, &any) == 1 ? AF_INET6 : AF_INET;
}

enum class Outcome { Connected, Pending, Failed };

// A connect to 127.0.0.1:port, given limit_ms to finish.
Outcome connect_within(SOCKET s, std::uint16_t port, long limit_ms) {
  u_long nonblocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonblocking) != 0) return Outcome::Failed;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return Outcome::Connected;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return Outcome::Failed;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // limit_ms is split into seconds and microseconds, so 1500 becomes {1, 500000}.
  timeval tv{limit_ms / 1000, (limit_ms % 1000) * 1000};
  const int ready = select(0, nullptr, &writable, &failed, &tv);
  if (ready == 0) return Outcome::Pending;
  if (ready < 0 || !FD_ISSET(s, &writable)) return Outcome::Failed;
  int pending = 0;
  int size = sizeof pending;
  // Writability alone is not success: SO_ERROR must also be zero, and any pending error counts as
  // Failed.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) != 0 || pending != 0)
    return Outcome::Failed;
  return Outcome::Connected;
}

}  // namespace

ClosedPort::ClosedPort(const char* address, std::uint16_t port) {
  ensure_winsock();
  s_ = socket(family_of(address), SOCK_STREAM, IPPROTO_TCP);
  port_ = bind_to(s_, address, port);
}

ClosedPort::~ClosedPort() {
  if (s_ != INVALID_SOCKET) closesocket(s_);
}

UnansweredPort::UnansweredPort() {
  ensure_winsock();
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const std::uint16_t port = bind_to(listener_, "127.0.0.1", 0);
  if (port == 0 || listen(listener_, 1) != 0) return;
  // Connect until one is neither answered nor refused: the backlog is full.
  // A second is longer than any loopback answer, a refusal included.
  for (int i = 0; i < 64; ++i) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    fillers_.push_back(s);
    const Outcome outcome = connect_within(s, port, 1000);
    if (outcome == Outcome::Connected) continue;
    // Failed, such as a refusal, leaves port_ at 0, as does a run of 64 connects that all
    // complete.
    if (outcome == Outcome::Pending) port_ = port;
    return;
  }
}

UnansweredPort::~UnansweredPort() {
  for (NativeSocket s : fillers_) closesocket(s);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

}  // namespace kronvel::test
