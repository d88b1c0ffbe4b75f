/*
 * Exercises the application's logic without a running window. Worker messages are applied to an
 * App to check the history, the last result, last_time and the connection test. Config edits are
 * sorted into hotkey changes and other changes, and commit_settings is checked for copying into
 * the shared state and for saving to disk only when something changed. The last two tests cover
 * centring a hidden start on the work area and the exact, ASCII-only comparisons used for the
 * autostart entry.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "main/app.hpp"
#include "main/startup.hpp"
#include "support/temp_appdata.hpp"

namespace kronvel {
namespace {

// Builds a success message. pasted defaults to false, and time is what ends up in app.last_time.
worker_msg::Done done(std::string timecode, std::string time, bool pasted = false) {
  return worker_msg::Done{std::move(timecode), pasted, std::move(time)};
}

TEST(Drain, DoneFillsHistoryNewestFirstAndCapsIt) {
  App app;
  // 31 results, one more than the cap: timecodes 00:00:10 to 00:00:40 and times t0 to t30.
  for (int i = 0; i < 31; ++i) {
    char timecode[16], time[8];
    std::snprintf(timecode, sizeof timecode, "00:00:%02d", 10 + i);
    std::snprintf(time, sizeof time, "t%d", i);
    apply_worker_msg(app, done(timecode, time));
  }
  // Newest first: the front is the last message (i = 30), and the first one, 00:00:10, fell off
  // the back.
  ASSERT_EQ(app.history.size(), HISTORY_LIMIT);
  EXPECT_EQ(app.history.front().timecode, "00:00:40");
  EXPECT_EQ(app.history.back().timecode, "00:00:11");  // the oldest one is gone
  EXPECT_EQ(app.last_time, "t30");

  // Two in one frame: arrival order, the later one shows.
  apply_worker_msg(app, done("01:00:00", "a", true));
  apply_worker_msg(app, done("02:00:00", "b"));
  EXPECT_EQ(app.history[0].timecode, "02:00:00");
  EXPECT_EQ(app.history[1].timecode, "01:00:00");
  // The pasted flag stays with its own entry and does not move to the newer one.
  EXPECT_TRUE(app.history[1].pasted);
  // last_result holds only the latest message's outcome.
  auto* last = std::get_if<last_result::Done>(&app.last_result);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->timecode, "02:00:00");
  EXPECT_EQ(app.last_time, "b");
}

TEST(Drain, FailedAndConnectionTestLeaveTheHistoryAlone) {
  App app;
  apply_worker_msg(app, done("00:00:01", "10:00:00"));
  // A failure sets last_result and last_time but adds no history entry.
  apply_worker_msg(app, worker_msg::Failed{ToastKind::Warning, "Стрим сейчас не идёт", "10:00:05"});
  EXPECT_EQ(app.history.size(), 1u);
  auto* failed = std::get_if<last_result::Failed>(&app.last_result);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind, ToastKind::Warning);
  EXPECT_EQ(app.last_time, "10:00:05");

  // The state conn_test has while a test runs.
  app.conn_test = conn_test::Running{};
  apply_worker_msg(app, worker_msg::ConnectionTest{StatusResult(StreamStatus{true, "00:01:02.003"})});
  auto* finished = std::get_if<conn_test::Finished>(&app.conn_test);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->result->output_timecode, "00:01:02.003");
  // A connection-test result touches only conn_test. last_time and the earlier failure stay as
  // they were.
  EXPECT_EQ(app.last_time, "10:00:05");
  EXPECT_NE(std::get_if<last_result::Failed>(&app.last_result), nullptr);
}

// Each case changes one field from the defaults. Only the key and the four modifiers count as a
// hotkey change.
TEST(Commit, HotkeyChangeIsKeyOrModifier) {
  struct Case { const char* what; void (*edit)(Config&); bool hotkey; };
  const Case cases[] = {
      {"key", [](Config& c) { c.key = "F5"; }, true},
      {"ctrl", [](Config& c) { c.ctrl = true; }, true},
      {"alt", [](Config& c) { c.alt = true; }, true},
      {"shift", [](Config& c) { c.shift = true; }, true},
      {"win", [](Config& c) { c.win = true; }, true},
      {"with_ms", [](Config& c) { c.with_ms = true; }, false},
      {"autopaste", [](Config& c) { c.autopaste = false; }, false},
      {"host", [](Config& c) { c.host = "obs.local"; }, false},
      {"password", [](Config& c) { c.password = "x"; }, false},
      {"field_id", [](Config& c) { c.field_id = "f"; }, false},
  };
  for (const auto& c : cases) {
    Config before, after;
    c.edit(after);
    // Guards the table itself: an edit that left the default unchanged would test nothing.
    EXPECT_NE(before, after) << c.what;
    EXPECT_EQ(hotkey_changed(before, after), c.hotkey) << c.what;
  }
}

// Builds an App as it is after start-up: Shared holds the channel's sender, the App holds the
// receiver, and the saved and edited configs both equal config.
App app_with_shared(const Config& config) {
  App app;
  auto [tx, rx] = WorkerChannel::make();
  app.shared = std::make_shared<Shared>(std::move(tx), config);
  app.worker_rx.emplace(std::move(rx));
  app.saved_config = config;
  app.edited_config = config;
  return app;
}

TEST(Commit, CopiesIntoSharedAndSavesOnlyWhenSomethingChanged) {
  test::TempAppData appdata;
  App app = app_with_shared(default_config());
  // The edited config equals the saved one, so no file is written.
  commit_settings(app);
  EXPECT_FALSE(std::filesystem::exists(appdata.config_file())) << "nothing changed, nothing written";

  app.edited_config.with_ms = true;
  commit_settings(app);
  // After the commit, the edited config is the saved one and is copied into shared->config.
  EXPECT_EQ(app.saved_config, app.edited_config);
  EXPECT_TRUE(app.shared->config.with_ms);
  EXPECT_FALSE(app.save_error.has_value());
  EXPECT_TRUE(std::filesystem::exists(appdata.config_file()));
}

TEST(Commit, FailedSaveKeepsTheCommitAndSaysSo) {
  test::TempAppData appdata;
  // The save then has no APPDATA folder to write to, as the expected error text shows.
  appdata.unset();
  App app = app_with_shared(default_config());
  app.edited_config.host = "10.0.0.2";
  commit_settings(app);
  // The commit still takes effect in memory. Only the save fails, and save_error carries its
  // message.
  EXPECT_EQ(app.saved_config.host, "10.0.0.2");
  EXPECT_EQ(app.shared->config.host, "10.0.0.2");
  EXPECT_EQ(app.save_error, "Настройки не сохранены: не найдена папка APPDATA");
}

TEST(HiddenStart, CentresOnTheWorkArea) {
  struct Case { RECT work, window; POINT at; };
  const Case cases[] = {
      {{0, 0, 1280, 984}, {-32000, -32000, -31540, -31280}, {410, 132}},
      {{100, 50, 1380, 1074}, {0, 0, 461, 721}, {509, 201}},   // odd remainders round down
      {{0, 0, 400, 300}, {0, 0, 460, 720}, {0, 0}},            // larger than the work area
  };
  for (const auto& c : cases) {
    // Second case: 100 + (1280 - 461) / 2 = 509 and 50 + (1024 - 721) / 2 = 201, with the halves
    // dropped. A window larger than the work area goes to the work area's top-left corner instead
    // of a negative offset.
    POINT at = centred_on_work_area(c.work, c.window);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

TEST(Startup, AutostartValueComparesFoldingOnlyAsciiLetters) {
  // Drive letter, folder and file name differ only in ASCII case, so the two strings compare
  // equal.
  EXPECT_TRUE(ascii_case_equal("\"C:\\Kronvel\\Kronvel.exe\" --autostart", "\"c:\\kronvel\\KRONVEL.EXE\" --autostart"));
  EXPECT_FALSE(ascii_case_equal("\"D:\\Kronvel.exe\" --autostart", "\"C:\\Kronvel.exe\" --autostart"));
  EXPECT_FALSE(ascii_case_equal("Путь", "путь"));  // non-ASCII compared exactly
  // A prefix is not equal to the longer string.
  EXPECT_FALSE(ascii_case_equal("abc", "abcd"));
  // The command-line argument is matched exactly, with no case folding and no trimming.
  EXPECT_TRUE(is_autostart_argument(L"--autostart"));
  EXPECT_FALSE(is_autostart_argument(L"--Autostart"));
  EXPECT_FALSE(is_autostart_argument(L"--autostart "));
}

}  // namespace
}  // namespace kronvel
