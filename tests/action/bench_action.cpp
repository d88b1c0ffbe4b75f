// How long one press takes until the clipboard holds the timecode: the real
// trigger, OBS client (against the fake OBS on 127.0.0.1), clipboard and toast.
//   wine bench_action.exe [presses]
// winsock2.h (through the fake OBS) must come before windows.h.
#include "support/fake_obs_server.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "action/action.hpp"
#include "action/clipboard.hpp"
#include "obs/obs_client.hpp"

using namespace kronvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Returns an empty string when the clipboard cannot be opened or holds no CF_UNICODETEXT; the text
// is copied out before the memory is unlocked.
std::wstring clipboard_text() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Nearest rank on a sorted copy, rounded: with 200 samples and p = 0.95, i = 0.95 * 199 + 0.5 =
// 189.55, so v[189]. The vector must not be empty.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  // A missing, non-numeric or non-positive count falls back to 200 presses.
  int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  if (presses <= 0) presses = 200;

  test::FakeObsServer server(test::well_behaved_obs(test::ObsBehaviour{}));
  // Port 0 means the fake OBS could not listen.
  if (server.port() == 0) {
    std::fprintf(stderr, "fake OBS did not start\n");
    return 1;
  }
  auto [tx, rx] = WorkerChannel::make();
  Config config;
  config.port = server.port();
  config.password.clear();
  // Without autopaste the action ends at the clipboard write, which is what the timing measures.
  config.autopaste = false;
  auto shared = std::make_shared<Shared>(std::move(tx), config);
  auto ctx = std::make_shared<toolkit::Context>();

  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < presses; ++i) {
    // The "-" gives every press a known starting content, so only a new write of the timecode
    // counts; a failed reset is only reported.
    if (auto reset = set_clipboard_text("-"); !reset)
      std::fprintf(stderr, "press %d: %s\n", i + 1, reset.error().c_str());
    DWORD before = GetClipboardSequenceNumber();
    auto start = Clock::now();
    trigger_action(shared, ctx);
    bool got = false;
    // Watch the sequence number rather than open the clipboard: an open here
    // would collide with the worker's write and slow it down.
    while (Clock::now() - start < 5s) {
      if (GetClipboardSequenceNumber() != before) {
        // A change that is not the timecode moves the baseline forward and the wait goes on, up to
        // 5 seconds in all.
        if (clipboard_text() == L"00:12:34") {
          got = true;
          break;
        }
        before = GetClipboardSequenceNumber();
      }
      std::this_thread::yield();
    }
    auto took = Clock::now() - start;
    // A press that times out is counted as a failure and left out of the timings.
    if (got) ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    else ++failures;
    while (shared->busy) std::this_thread::sleep_for(1ms);
    // Drains the worker's messages so they do not pile up, printing any failure.
    while (auto msg = rx.try_recv()) {
      if (auto* failed = std::get_if<worker_msg::Failed>(&*msg))
        std::fprintf(stderr, "press %d: %s\n", i + 1, failed->message.c_str());
    }
  }
  if (ms.empty()) {
    std::fprintf(stderr, "no press reached the clipboard\n");
    return 1;
  }
  std::printf("presses %d, reached the clipboard %zu, failures %d\n", presses, ms.size(), failures);
  std::printf("press -> clipboard holds the timecode: median %.2f ms, p95 %.2f ms, min %.2f ms, max %.2f ms\n",
              percentile(ms, 0.5), percentile(ms, 0.95), *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()));
  // Where the time goes: the two blocking steps of the action, alone.
  std::vector<double> exchange, write;
  // Calls the two steps directly, with no worker or toast, and ignores their results.
  for (int i = 0; i < presses; ++i) {
    auto start = Clock::now();
    (void)get_stream_status(config.host, config.port, config.password);
    auto mid = Clock::now();
    (void)set_clipboard_text("00:12:34");
    auto end = Clock::now();
    exchange.push_back(std::chrono::duration<double, std::milli>(mid - start).count());
    write.push_back(std::chrono::duration<double, std::milli>(end - mid).count());
  }
  std::printf("of which: OBS exchange median %.2f ms (p95 %.2f), clipboard write median %.2f ms (p95 %.2f)\n",
              percentile(exchange, 0.5), percentile(exchange, 0.95), percentile(write, 0.5),
              percentile(write, 0.95));
  // Any press that never reached the clipboard makes the exit code 1.
  return failures == 0 ? 0 : 1;
}
