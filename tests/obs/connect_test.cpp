// Failures before any WebSocket byte: resolution and the TCP connect. Every
// port reached here is one the test holds itself.
#include "obs/tcp.hpp"  // Winsock before anything that brings <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "obs/obs_client.hpp"
#include "obs/obs_exchange.hpp"
#include "support/fake_obs_server.hpp"
#include "support/ports.hpp"
#include "support/repeated.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds expect_connection_error(const std::string& host, std::uint16_t port) {
  const auto start = std::chrono::steady_clock::now();
  auto result = get_stream_status(host, port, "pw");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(result ? std::string("a status") : result.error(), connection_error(host, port)) << host;
  return took;
}

// An address as a resolver gives it: any port, filled in later.
Address address_of(const char* literal) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (inet_pton(AF_INET, literal, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    a.length = sizeof *v4;
  } else if (inet_pton(AF_INET6, literal, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    a.length = sizeof *v6;
  }
  return a;
}

Address other_family() {
  Address a;
  a.storage.ss_family = AF_UNIX;
  a.length = sizeof(sockaddr);
  return a;
}

std::string text_of(const Address& a) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* ip = a.family() == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr)
                                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr);
  inet_ntop(a.family(), ip, text, sizeof text);
  const std::uint16_t port = a.family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_port
                                                    : reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_port;
  return std::string(text) + " port " + std::to_string(ntohs(port));
}

// Gives its answer and keeps the hosts it was asked for.
struct FakeResolver {
  std::optional<std::vector<Address>> answer;
  std::vector<std::string> asked;
  Resolver get() {
    return [this](const std::string& host) {
      asked.push_back(host);
      return answer;
    };
  }
};

TEST(Connect, RefusedPortsGiveTheConnectionErrorAtOnce) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    test::ClosedPort closed(host);
    if (closed.port() == 0) {
      std::printf("%s cannot be bound here; not checked\n", host);
      continue;
    }
    EXPECT_LE(expect_connection_error(host, closed.port()), 2500ms) << host;
  }
}

TEST(Connect, AnUnansweredConnectIsGivenUpAfterTwoSeconds) {
  test::UnansweredPort unanswered;
  if (unanswered.port() == 0) GTEST_SKIP() << "this network stack refuses a connect to a full backlog";
  const auto took = expect_connection_error("127.0.0.1", unanswered.port());
  // A 1 s or a 3 s wait fails here; the rest is room for a busy machine.
  EXPECT_GE(took, 1900ms);
  EXPECT_LE(took, 2800ms);
}

TEST(Connect, OnlyTheFirstAddressOfTheResolutionIsTried) {
  test::FakeObsServer server(test::well_behaved_obs({}));  // on 127.0.0.1 only
  ASSERT_NE(server.port(), 0);
  test::ClosedPort closed("127.0.0.2", server.port());
  if (closed.port() == 0) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  const Address refusing = address_of("127.0.0.2"), answering = address_of("127.0.0.1");

  FakeResolver resolver;
  resolver.answer = std::vector<Address>{other_family(), refusing, answering};
  auto result = obs_request_with("obs.example", server.port(), "", resolver.get());
  EXPECT_EQ(result ? std::string("a response") : result.error(), connection_error("obs.example", server.port()));
  EXPECT_TRUE(server.wait_records(1, 500ms).empty()) << "the second address was tried";
  EXPECT_EQ(resolver.asked, std::vector<std::string>{"obs.example"});

  // The same addresses the other way round reach the server.
  resolver.answer = std::vector<Address>{other_family(), answering, refusing};
  result = obs_request_with("obs.example", server.port(), "", resolver.get());
  EXPECT_TRUE(result) << result.error();
}

TEST(Connect, LiteralsNeedNoResolver) {
  FakeResolver resolver;  // fails every resolution
  for (const char* literal : {"127.0.0.1", "127.1.2.3", "::1", "fe80::1"}) {
    auto a = resolve_first(literal, 4321, resolver.get());
    ASSERT_TRUE(a) << literal;
    EXPECT_EQ(text_of(*a), std::string(literal) + " port 4321");
  }
  EXPECT_TRUE(resolver.asked.empty());
}

TEST(Connect, EverythingElseGoesToTheResolverAsWritten) {
  FakeResolver resolver;
  resolver.answer = std::vector<Address>{other_family(), address_of("::1"), address_of("127.0.0.1")};
  const std::string hosts[] = {"obs.local", "[127.0.0.1]", "127.0.0.1:4321", " 127.0.0.1", "[::1]", "obs host"};
  for (const auto& host : hosts) {
    auto a = resolve_first(host, 4321, resolver.get());
    ASSERT_TRUE(a) << host;
    EXPECT_EQ(text_of(*a), "::1 port 4321") << host;
  }
  EXPECT_EQ(resolver.asked, std::vector<std::string>(std::begin(hosts), std::end(hosts)));

  // A host with a NUL never reaches it; a failed or empty resolution gives nothing.
  resolver.asked.clear();
  EXPECT_FALSE(resolve_first(std::string("127.0.0.1\0x", 11), 4321, resolver.get()));
  EXPECT_TRUE(resolver.asked.empty());
  resolver.answer = std::vector<Address>{other_family()};
  EXPECT_FALSE(resolve_first("obs.local", 4321, resolver.get()));
  resolver.answer.reset();
  EXPECT_FALSE(resolve_first("obs.local", 4321, resolver.get()));
}

// No DNS name is longer than 253 characters beside a final dot, and its
// ASCII form is never shorter than the text: a longer host fails at once,
// however long, and never reaches the resolver, which could take seconds on it.
TEST(Connect, AHostLongerThanAnyNameFailsWithoutALookup) {
  struct Case {
    const char* what;
    std::string host;
    bool looked_up;
  };
  const Case cases[] = {
      {"253 letters", test::repeated("a", 253), true},
      {"254 letters", test::repeated("a", 254), false},
      {"253 letters and a final dot", test::repeated("a", 253) + ".", true},
      {"254 letters and a final dot", test::repeated("a", 254) + ".", false},
      {"253 two-byte letters (506 bytes)", test::repeated("ł", 253), true},
      {"254 two-byte letters", test::repeated("ł", 254), false},
      {"253 four-byte characters", test::repeated("😀", 253), true},
      {"a mebibyte", test::repeated("obs.", 262144), false},
  };
  test::ClosedPort closed;  // where a host that does resolve after all is refused
  ASSERT_NE(closed.port(), 0);
  for (const Case& c : cases) {
    FakeResolver resolver;  // fails every resolution
    auto result = obs_request_with(c.host, closed.port(), "", resolver.get());
    EXPECT_EQ(result ? std::string("a response") : result.error(), connection_error(c.host, closed.port()))
        << c.what;
    EXPECT_EQ(resolver.asked.size(), c.looked_up ? 1u : 0u) << c.what;
  }
}

TEST(Connect, HostsThatDoNotResolveGiveTheConnectionError) {
  test::ClosedPort closed;  // where a host that does resolve after all is refused
  ASSERT_NE(closed.port(), 0);
  const std::string hosts[] = {"kronvel-no-such-host.invalid", "obs host", "[127.0.0.1]", "127.0.0.1:4321",
                               std::string("127.0.0.1\0x", 11)};
  for (const auto& host : hosts)
    EXPECT_LE(expect_connection_error(host, closed.port()), 10s) << host;
}

}  // namespace
}  // namespace kronvel
