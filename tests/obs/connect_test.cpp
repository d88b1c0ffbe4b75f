// Failures before any WebSocket byte: resolution and the TCP connect.
#include "obs/tcp.hpp"  // Winsock before anything that brings <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "obs/obs_client.hpp"
#include "obs/obs_exchange.hpp"
#include "support/fake_obs_server.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;

// A loopback port on which nothing listens: bound, never listened on.
class ClosedPort {
 public:
  ClosedPort() {
    ensure_winsock();
    s_ = Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(s_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int size = sizeof addr;
    getsockname(s_.get(), reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  std::uint16_t port() const { return port_; }

 private:
  Socket s_;
  std::uint16_t port_ = 0;
};

void expect_connection_error(const std::string& host, std::uint16_t port, std::chrono::milliseconds at_most) {
  const auto start = std::chrono::steady_clock::now();
  auto result = get_stream_status(host, port, "pw");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result) << host;
  EXPECT_EQ(result.error(), connection_error(host, port)) << host;
  EXPECT_LE(took, at_most) << host;
}

TEST(Connect, RefusedPort) {
  ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  expect_connection_error("127.0.0.1", closed.port(), 3500ms);
}

TEST(Connect, OnlyTheFirstAddressIsTried) {
  // The server listens on IPv4 only; the IPv6 loopback finds nobody.
  test::FakeObsServer server(test::well_behaved_obs({}));
  expect_connection_error("::1", server.port(), 3500ms);
  EXPECT_EQ(connection_error("::1", 4455), "нет связи с OBS (::1:4455). OBS запущен, WebSocket-сервер включён?");
}

TEST(Connect, HostsThatDoNotResolve) {
  const std::string hosts[] = {"kronvel-no-such-host.invalid", "obs host", "[127.0.0.1]", "127.0.0.1:4455",
                               std::string("127.0.0.1\0x", 11)};
  for (const auto& host : hosts)
    expect_connection_error(host, 4455, 10s);
}

TEST(Connect, LiteralsNeedNoResolver) {
  auto v4 = resolve_first("127.0.0.1", 4455);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->family(), AF_INET);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&v4->storage)->sin_port, htons(4455));
  auto v6 = resolve_first("::1", 4455);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family(), AF_INET6);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&v6->storage)->sin6_port, htons(4455));
}

}  // namespace
}  // namespace kronvel
