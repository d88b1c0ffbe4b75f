// Times full exchanges with authentication against the fake OBS on loopback.
// bench_obs.exe [--count N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "obs/obs_client.hpp"
#include "support/fake_obs_server.hpp"

// Only "--count N" is accepted; anything else prints usage and exits with 2. Text that atoi cannot
// read gives 0, which is then raised to 1.
int main(int argc, char** argv) {
  int count = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_obs [--count N]\n");
      return 2;
    }
  }
  if (count < 1) count = 1;

  kronvel::test::ObsBehaviour behaviour;
  behaviour.password = "benchmark-password";
  // The server expects the same password the client sends, so every exchange authenticates.
  kronvel::test::FakeObsServer server(kronvel::test::well_behaved_obs(behaviour));
  if (server.port() == 0) {
    std::fprintf(stderr, "bench_obs: cannot listen on 127.0.0.1\n");
    return 1;
  }

  auto exchange = [&] { return kronvel::get_stream_status("127.0.0.1", server.port(), *behaviour.password); };
  // These ten exchanges are not timed.
  for (int i = 0; i < 10; ++i) (void)exchange();  // first Winsock and CNG use, first connections

  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto status = exchange();
    const auto stop = std::chrono::steady_clock::now();
    // Each exchange must report active output and the server's own timecode; otherwise the run
    // stops with exit code 1.
    if (!status || !status->output_active || status->output_timecode != behaviour.timecode) {
      std::fprintf(stderr, "bench_obs: exchange %d failed: %s\n", i, status ? "wrong status" : status.error().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    // The server's records are cleared every 100 exchanges, so its list stays small over long
    // runs.
    if (i % 100 == 99) server.clear_records();
  }
  std::sort(ms.begin(), ms.end());
  // Index is floor(q×size), capped at the last element. With 500 samples, p95 reads index 475.
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  std::printf("%d exchanges with authentication on loopback\n", count);
  std::printf("median %.2f ms, p95 %.2f ms (min %.2f ms, max %.2f ms)\n", at(0.5), at(0.95), ms.front(), ms.back());
  return 0;
}
