/*
 * Drives the action functions through ActionHooks fakes, so no OBS, clipboard, field or toast is
 * touched. World answers each hook from its fields and records every call under one mutex, and
 * Harness owns the worker channel, the Shared state and the repaint context. run_action_with is
 * checked for one toast, one message, a cleared busy flag and one repaint per outcome.
 * trigger_action_with is checked for ignoring a press while busy, copy_again_with for running
 * beside it, and connection_test_with for passing its result on unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "action/action.hpp"
#include "action/action_with.hpp"
#include "support/import_hook.hpp"

namespace kronvel {
namespace {

using namespace std::chrono_literals;
using Toast = std::tuple<ToastKind, std::string, std::string>;

// What the fake outside world was asked to do.
struct World {
  // The trigger test calls the hooks from a worker thread while the test reads these fields, so
  // every access takes this lock.
  std::mutex mutex;
  // The default answer is an active output whose timecode still carries milliseconds.
  StatusResult status = StreamStatus{true, "01:02:03.456"};
  // Default-constructed, so the clipboard write succeeds unless a case sets an error.
  std::expected<void, std::string> clipboard_result;
  bool autofill_result = true;
  std::vector<std::string> clipboard;
  std::vector<std::pair<std::string, std::string>> pastes;  // field id, text
  std::vector<Toast> toasts;

  // The lambdas capture this, so the World must outlive every call of the returned hooks,
  // including calls from a worker thread.
  ActionHooks hooks() {
    return ActionHooks{
        .get_stream_status = [this](const std::string&, std::uint16_t, const std::string&) {
          std::lock_guard lock(mutex);
          return status;
        },
        .set_clipboard_text =
            [this](const std::string& text) {
              std::lock_guard lock(mutex);
              clipboard.push_back(text);
              return clipboard_result;
            },
        .autofill =
            [this](const std::string& field, const std::string& text) {
              std::lock_guard lock(mutex);
              pastes.emplace_back(field, text);
              return autofill_result;
            },
        .show_toast =
            [this](ToastKind kind, std::string title, std::string text) {
              std::lock_guard lock(mutex);
              toasts.emplace_back(kind, std::move(title), std::move(text));
            },
        .time_text = [] { return std::string("12:34:56"); },
    };
  }
};

struct Harness {
  // rx is moved out of channel.second, which works only because channel is declared before rx;
  // channel.first stays usable for connection_test_with.
  Harness() : channel(WorkerChannel::make()), rx(std::move(channel.second)) {
    // Shared gets its own copy of the sender, so the channel stays open while either holds it.
    shared = std::make_shared<Shared>(channel.first, Config{});
  }
  std::pair<WorkerChannel::Sender, WorkerChannel::Receiver> channel;
  WorkerChannel::Receiver rx;
  std::shared_ptr<Shared> shared;
  toolkit::ContextRef ctx = std::make_shared<toolkit::Context>();

  // Polls every millisecond until a message arrives; returns nullopt once the limit passes.
  std::optional<WorkerMsg> wait_message(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (auto msg = rx.try_recv()) return msg;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // A detached worker holds its own shared and ctx until its very end; no
  // worker may outlive the test, as a thread still running at exit can keep
  // the process from ending under Wine.
  bool wait_workers_gone(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    // A count above one means a copy is still held elsewhere, by a running worker.
    while (shared.use_count() > 1 || ctx.use_count() > 1) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST(RunAction, EachOutcomeGivesOneToastAndOneMessage) {
  struct Case {
    const char* what;
    StatusResult status;
    bool with_ms = false, autopaste = true;
    std::string field_id = "evidenceDesc";
    std::expected<void, std::string> clipboard_result = {};
    bool autofill_result = true;
    // expected:
    Toast toast;
    WorkerMsg msg;
    std::vector<std::string> clipboard = {};
    std::vector<std::pair<std::string, std::string>> pastes = {};
  };
  // The client's error begins in lower case; the toast and message are expected with only the
  // first letter raised, as in no_obs_cap.
  const std::string no_obs = "нет связи с OBS (127.0.0.1:4455). OBS запущен, WebSocket-сервер включён?";
  const std::string no_obs_cap = "Нет связи с OBS (127.0.0.1:4455). OBS запущен, WebSocket-сервер включён?";
  const std::string busy = "Не удалось записать в буфер обмена: The native clipboard is not accessible due to being held by another party.";
  using worker_msg::Done, worker_msg::Failed;
  const ToastKind ok = ToastKind::Success, warn = ToastKind::Warning, err = ToastKind::Error;
  // Per the rows, an OBS error or a missing timecode is an Error, an inactive output is a Warning,
  // and a timecode always reaches the clipboard cut of its milliseconds unless with_ms is set. A
  // paste is tried only when autopaste is on, the trimmed field id is not empty and the clipboard
  // write succeeded; the toast title then says whether the paste happened.
  const Case cases[] = {
      {.what = "client error, capitalised",
       .status = std::unexpected(no_obs),
       .toast = {err, "Ошибка", no_obs_cap},
       .msg = Failed{err, no_obs_cap, "12:34:56"}},
      {.what = "empty client error",
       .status = std::unexpected(std::string()),
       .toast = {err, "Ошибка", ""},
       .msg = Failed{err, "", "12:34:56"}},
      {.what = "inactive output with a timecode",
       .status = StreamStatus{false, "01:02:03.456"},
       .toast = {warn, "Внимание", "Стрим сейчас не идёт"},
       .msg = Failed{warn, "Стрим сейчас не идёт", "12:34:56"}},
      {.what = "active, no timecode",
       .status = StreamStatus{true, std::nullopt},
       .toast = {err, "Ошибка", "Не удалось получить тайм-код"},
       .msg = Failed{err, "Не удалось получить тайм-код", "12:34:56"}},
      {.what = "pasted, milliseconds cut",
       .status = StreamStatus{true, "01:02:03.456"},
       .toast = {ok, "Вставлено в поле", "01:02:03"},
       .msg = Done{"01:02:03", true, "12:34:56"},
       .clipboard = {"01:02:03"},
       .pastes = {{"evidenceDesc", "01:02:03"}}},
      {.what = "milliseconds kept",
       .status = StreamStatus{true, "01:02:03.456"},
       .with_ms = true,
       .toast = {ok, "Вставлено в поле", "01:02:03.456"},
       .msg = Done{"01:02:03.456", true, "12:34:56"},
       .clipboard = {"01:02:03.456"},
       .pastes = {{"evidenceDesc", "01:02:03.456"}}},
      {.what = "clipboard failure: no paste, text unchanged",
       .status = StreamStatus{true, "01:02:03.456"},
       .clipboard_result = std::unexpected(busy),
       .toast = {err, "Ошибка", busy},
       .msg = Failed{err, busy, "12:34:56"},
       .clipboard = {"01:02:03"}},
      {.what = "failed paste",
       .status = StreamStatus{true, "01:02:03.456"},
       .autofill_result = false,
       .toast = {ok, "Скопировано", "01:02:03"},
       .msg = Done{"01:02:03", false, "12:34:56"},
       .clipboard = {"01:02:03"},
       .pastes = {{"evidenceDesc", "01:02:03"}}},
      {.what = "autopaste off",
       .status = StreamStatus{true, "01:02:03.456"},
       .autopaste = false,
       .toast = {ok, "Скопировано", "01:02:03"},
       .msg = Done{"01:02:03", false, "12:34:56"},
       .clipboard = {"01:02:03"}},
      {.what = "field id of spaces only",
       .status = StreamStatus{true, "01:02:03.456"},
       .field_id = " \t\u3000 ",
       .toast = {ok, "Скопировано", "01:02:03"},
       .msg = Done{"01:02:03", false, "12:34:56"},
       .clipboard = {"01:02:03"}},
      {.what = "field id trimmed",
       .status = StreamStatus{true, "00:00:09.5"},
       .field_id = "\u00a0 evidence Desc\n",
       .toast = {ok, "Вставлено в поле", "00:00:09"},
       .msg = Done{"00:00:09", true, "12:34:56"},
       .clipboard = {"00:00:09"},
       .pastes = {{"evidence Desc", "00:00:09"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    world.status = c.status;
    world.clipboard_result = c.clipboard_result;
    world.autofill_result = c.autofill_result;
    Harness h;
    Config config;
    config.with_ms = c.with_ms;
    config.autopaste = c.autopaste;
    config.field_id = c.field_id;
    // run_action_with is expected to clear busy whatever the outcome.
    h.shared->busy = true;  // as trigger_action leaves it

    run_action_with(config, *h.shared, *h.ctx, world.hooks());

    // Exactly one toast per action, whatever the outcome.
    EXPECT_EQ(world.toasts, std::vector<Toast>{c.toast});
    auto msg = h.rx.try_recv();
    ASSERT_TRUE(msg);
    // First the same variant alternative, then its fields below.
    EXPECT_EQ(msg->index(), c.msg.index());
    if (auto* done = std::get_if<Done>(&*msg)) {
      const auto& want = std::get<Done>(c.msg);
      EXPECT_EQ(done->timecode, want.timecode);
      EXPECT_EQ(done->pasted, want.pasted);
      EXPECT_EQ(done->time, want.time);
    } else if (auto* failed = std::get_if<Failed>(&*msg)) {
      const auto& want = std::get<Failed>(c.msg);
      EXPECT_EQ(failed->kind, want.kind);
      EXPECT_EQ(failed->message, want.message);
      EXPECT_EQ(failed->time, want.time);
    }
    // A second message would mean the outcome was reported twice.
    EXPECT_FALSE(h.rx.try_recv()) << "one message per action";
    EXPECT_EQ(world.clipboard, c.clipboard);
    EXPECT_EQ(world.pastes, c.pastes);
    EXPECT_FALSE(h.shared->busy);
    // One repaint request, so the window picks up the message.
    EXPECT_EQ(h.ctx->repaint_requests(), 1u);
  }
}

TEST(RunAction, WindowGoneStillClearsBusy) {
  World world;
  Harness h;
  { WorkerChannel::Receiver gone = std::move(h.rx); }
  h.shared->busy = true;
  run_action_with(Config{}, *h.shared, *h.ctx, world.hooks());
  EXPECT_FALSE(h.shared->busy);
  EXPECT_EQ(h.ctx->repaint_requests(), 1u);
}

// The real toast with no thread to run on: it is not shown, and the worker
// still reports the timecode and frees the next press.
TEST(RunAction, AToastThatCannotStartCostsOnlyTheToast) {
  World world;
  Harness h;
  ActionHooks hooks = world.hooks();
  // The real show_toast, so the guard below decides whether it can run.
  hooks.show_toast = show_toast;
  h.shared->busy = true;
  {
    // The guard lasts only for the action run, so the checks below run without it.
    test::NoThreadStarts no_threads;
    ASSERT_TRUE(no_threads);
    run_action_with(Config{}, *h.shared, *h.ctx, hooks);
  }
  EXPECT_FALSE(h.shared->busy);
  auto msg = h.rx.try_recv();
  ASSERT_TRUE(msg);
  EXPECT_EQ(std::get<worker_msg::Done>(*msg).timecode, "01:02:03");
  EXPECT_EQ(world.clipboard, std::vector<std::string>{"01:02:03"});
}

// The OBS exchange held open until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  std::vector<std::string> hosts;

  // Records the host, counts itself as waiting and wakes wait_for_caller, then blocks until
  // release opens the gate.
  StatusResult pass(const std::string& host) {
    std::unique_lock lock(mutex);
    hosts.push_back(host);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    // Milliseconds included, so the Done message shows whether they were cut.
    return StreamStatus{true, "00:10:00.000"};
  }
  void wait_for_caller() {
    std::unique_lock lock(mutex);
    // Gives up after 5 s so a worker that never calls cannot hang the test.
    cv.wait_for(lock, 5s, [this] { return waiting > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// The first press sets busy and starts a worker that blocks inside the gate. The second press,
// made while busy, starts nothing, and copy_again_with runs on the calling thread without touching
// busy.
TEST(TriggerAction, PressWhileBusyDoesNothingAndCopyAgainRunsAlongside) {
  World world;
  Gate gate;
  Harness h;
  h.shared->config.host = "first";
  ActionHooks hooks = world.hooks();
  hooks.get_stream_status = [&gate](const std::string& host, std::uint16_t, const std::string&) {
    return gate.pass(host);
  };

  trigger_action_with(h.shared, h.ctx, hooks);
  EXPECT_TRUE(h.shared->busy);
  // Waiting for the worker inside get_stream_status proves it has already read the host it uses.
  gate.wait_for_caller();
  // Settings changed while the action runs apply from the next action on.
  {
    std::lock_guard lock(h.shared->config_mutex);
    h.shared->config.host = "second";
  }
  trigger_action_with(h.shared, h.ctx, hooks);

  // A history row copied again meanwhile: it proceeds and leaves busy alone.
  copy_again_with("00:05:00", hooks);
  EXPECT_TRUE(h.shared->busy);
  {
    std::lock_guard lock(world.mutex);
    EXPECT_EQ(world.toasts, std::vector<Toast>{Toast(ToastKind::Success, "Скопировано", "00:05:00")});
  }

  gate.release();
  auto msg = h.wait_message();
  ASSERT_TRUE(msg);
  EXPECT_EQ(std::get<worker_msg::Done>(*msg).timecode, "00:10:00");
  // Time for a second worker, had one started, to send a message.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(h.rx.try_recv()) << "the second press started nothing";
  EXPECT_FALSE(h.shared->busy);
  // Waiting for the worker to drop its references makes the repaint count final and keeps no
  // thread alive past the test.
  ASSERT_TRUE(h.wait_workers_gone()) << "the worker never ended";
  EXPECT_EQ(h.ctx->repaint_requests(), 1u);
  std::lock_guard lock(gate.mutex);
  // Only "first": the second press never reached OBS, and the running action used the host read
  // when it started.
  EXPECT_EQ(gate.hosts, std::vector<std::string>{"first"});
}

// copy_again_with writes the clipboard and shows one toast: Success with the text, or Error with
// the clipboard's message; it never pastes.
TEST(CopyAgain, ToastForEitherResultAndNothingElse) {
  World world;
  copy_again_with("01:00:00", world.hooks());
  world.clipboard_result = std::unexpected(std::string("Не удалось записать в буфер обмена: x"));
  copy_again_with("02:00:00", world.hooks());
  EXPECT_EQ(world.clipboard, (std::vector<std::string>{"01:00:00", "02:00:00"}));
  EXPECT_EQ(world.toasts, (std::vector<Toast>{
                              {ToastKind::Success, "Скопировано", "01:00:00"},
                              {ToastKind::Error, "Ошибка", "Не удалось записать в буфер обмена: x"},
                          }));
  EXPECT_TRUE(world.pastes.empty());
}

// Each result, error or status alike, must come back in the ConnectionTest message exactly as the
// hook returned it, with no toast and busy untouched.
TEST(ConnectionTest, SendsTheResultAsReturned) {
  const StatusResult results[] = {
      std::unexpected(std::string("нет связи с OBS (h:1). OBS запущен, WebSocket-сервер включён?")),
      StreamStatus{true, "00:00:01.000"},
      StreamStatus{false, std::nullopt},
  };
  for (const auto& result : results) {
    World world;
    world.status = result;
    Harness h;
    std::string asked;
    ActionHooks hooks = world.hooks();
    hooks.get_stream_status = [&](const std::string& host, std::uint16_t port,
                                  const std::string& password) {
      asked = host + ":" + std::to_string(port) + ":" + password;
      return result;
    };
    // The sender is passed directly, not through Shared.
    connection_test_with(h.channel.first, "h", 1, "pw", *h.ctx, hooks);
    EXPECT_EQ(asked, "h:1:pw");
    auto msg = h.rx.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_EQ(std::get<worker_msg::ConnectionTest>(*msg).result, result);
    EXPECT_EQ(h.ctx->repaint_requests(), 1u);
    EXPECT_TRUE(world.toasts.empty());
    EXPECT_FALSE(h.shared->busy);
  }
}

}  // namespace
}  // namespace kronvel
