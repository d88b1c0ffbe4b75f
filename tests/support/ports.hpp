// Loopback ports that a test holds itself, so that no other program on the
// machine can answer in its place.
#pragma once
#include <cstdint>
#include <vector>

#include "support/fake_obs_server.hpp"  // NativeSocket

namespace kronvel::test {

// A port bound for this process alone and never listened on: a connect to it
// is refused. address: a loopback literal; port 0 picks a free one. port()
// is 0 when the address cannot be bound here.
class ClosedPort {
 public:
  explicit ClosedPort(const char* address = "127.0.0.1", std::uint16_t port = 0);
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  NativeSocket s_;
  std::uint16_t port_ = 0;
};

// A 127.0.0.1 listener that never accepts, its backlog filled by connections
// of its own: a further connect is left unanswered, as by a host that has
// gone away. port() is 0 when the stack refuses such a connect instead
// (Windows answers a full backlog with a refusal; Linux drops the SYN).
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  NativeSocket listener_;
  std::vector<NativeSocket> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace kronvel::test
