// winsock2.h must come before windows.h, which gtest pulls in.
#include "support/fake_obs_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "action/action_with.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;

// Presses far faster than an action lasts, against the real client, OBS
// exchange and clipboard: at most one action at a time, every started action
// ends with exactly one message and one toast, and the flag never sticks.
TEST(TriggerBurst, ThousandPressesNeverOverlapOrLoseAResult) {
  test::ObsBehaviour obs;
  obs.delay = 5ms;
  test::FakeObsServer server(test::well_behaved_obs(obs));
  ASSERT_NE(server.port(), 0);

  auto [tx, rx] = WorkerChannel::make();
  Config config;
  config.port = server.port();
  config.password.clear();
  config.autopaste = false;
  auto shared = std::make_shared<Shared>(std::move(tx), config);
  auto ctx = std::make_shared<toolkit::Context>();

  std::atomic<int> in_flight{0}, most_in_flight{0}, started{0}, toasts{0};
  ActionHooks hooks = system_action_hooks();
  auto real_status = hooks.get_stream_status;
  hooks.get_stream_status = [&, real_status](const std::string& host, std::uint16_t port,
                                             const std::string& password) {
    int now = ++in_flight;
    int most = most_in_flight.load();
    while (now > most && !most_in_flight.compare_exchange_weak(most, now)) {
    }
    ++started;
    return real_status(host, port, password);
  };
  hooks.show_toast = [&](ToastKind, std::string, std::string) {
    ++toasts;
    --in_flight;
  };

  std::size_t received = 0;
  std::vector<WorkerMsg> results;
  for (int press = 0; press < 1000; ++press) {
    trigger_action_with(shared, ctx, hooks);
    while (auto msg = rx.try_recv()) results.push_back(std::move(*msg));
    std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < 1000 && shared->busy; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(shared->busy) << "the last action never ended";
  // busy clears before the repaint request: wait until the last worker has let
  // go of shared and ctx, so it is done and does not outlive the test.
  for (int i = 0; i < 1000 && (shared.use_count() > 1 || ctx.use_count() > 1); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(shared.use_count(), 1) << "the last worker never ended";
  ASSERT_EQ(ctx.use_count(), 1) << "the last worker never ended";
  while (auto msg = rx.try_recv()) results.push_back(std::move(*msg));
  received = results.size();

  RecordProperty("actions", started.load());
  EXPECT_GE(started.load(), 10) << "too few actions ran to show anything";
  EXPECT_EQ(most_in_flight.load(), 1);
  EXPECT_EQ(received, std::size_t(started.load()));
  EXPECT_EQ(toasts.load(), started.load());
  EXPECT_EQ(server.wait_records(started.load()).size(), std::size_t(started.load()));
  for (const auto& msg : results) {
    auto* done = std::get_if<worker_msg::Done>(&msg);
    ASSERT_NE(done, nullptr) << "an action failed";
    EXPECT_EQ(done->timecode, "00:12:34");
    EXPECT_FALSE(done->pasted);
  }
  EXPECT_EQ(ctx->repaint_requests(), std::uint64_t(started.load()));
}

}  // namespace
}  // namespace kronvel
