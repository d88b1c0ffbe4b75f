// The well-behaved fake OBS as a program for end-to-end scripts. Prints the
// port it listens on as its first line and serves until it is killed. With
// --closed it holds a loopback port closed instead (bound, never listened on).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/fake_obs_server.hpp"
#include "support/ports.hpp"

int main(int argc, char** argv) {
  kronvel::test::ObsBehaviour behaviour;
  long port = 0;
  bool closed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) port = std::strtol(argv[++i], nullptr, 10);
    else if (arg == "--timecode" && has_value) behaviour.timecode = argv[++i];
    else if (arg == "--password" && has_value) behaviour.password = argv[++i];
    else if (arg == "--delay-ms" && has_value) behaviour.delay = std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10));
    else if (arg == "--not-live") behaviour.live = false;
    else if (arg == "--closed") closed = true;
    else {
      std::fprintf(stderr,
                   "usage: fake_obs --port N [--timecode T] [--password P] [--not-live] [--delay-ms N] | --closed\n");
      return 2;
    }
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "fake_obs: bad port\n");
    return 2;
  }
  if (closed) {
    kronvel::test::ClosedPort held;
    if (held.port() == 0) {
      std::fprintf(stderr, "fake_obs: cannot bind 127.0.0.1\n");
      return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(held.port()));
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  kronvel::test::FakeObsServer server(kronvel::test::well_behaved_obs(behaviour), static_cast<std::uint16_t>(port));
  if (server.port() == 0) {
    std::fprintf(stderr, "fake_obs: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    server.clear_records();
  }
}
