/*
 * Turns a key press into a copied stream timecode. trigger_action_with drops the press while
 * Shared.busy is set, snapshots the config and starts a detached worker. That worker,
 * run_action_with, calls deliver, stamps the local time on its result, sends the result over
 * Shared's channel and only then clears busy. deliver checks the stream status, copies the
 * timecode and may autopaste it, showing a toast on every outcome. All outside effects go through
 * ActionHooks, so each *_with function runs the same path with whatever hooks it is given.
 */
#include "action/action.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "action/action_with.hpp"
#include "action/clipboard.hpp"
#include "action/unicode_tables.hpp"
#include "autofill/autofill.hpp"
#include "obs/obs_client.hpp"
#include "platform/text.hpp"

namespace kronvel {

namespace {

// Each White_Space range is inclusive at both ends, and the table is scanned linearly.
bool is_white_space(char32_t c) {
  return std::any_of(std::begin(unicode::WHITE_SPACE), std::end(unicode::WHITE_SPACE),
                     [c](const unicode::CodeRange& r) { return c >= r.first && c <= r.last; });
}

// The action's outcome without its time; the toast is shown on the way.
WorkerMsg deliver(const Config& config, const ActionHooks& hooks) {
  auto status = hooks.get_stream_status(config.host, config.port, config.password);
  if (!status) {
    // The status error becomes both the toast text and the result message, with its first letter
    // upper-cased.
    std::string message = capitalize_first(status.error());
    hooks.show_toast(ToastKind::Error, "Ошибка", message);
    return worker_msg::Failed{ToastKind::Error, std::move(message), {}};
  }
  // Tested before the timecode: an inactive output may still report one.
  if (!status->output_active) {
    std::string message = "Стрим сейчас не идёт";
    hooks.show_toast(ToastKind::Warning, "Внимание", message);
    return worker_msg::Failed{ToastKind::Warning, std::move(message), {}};
  }
  if (!status->output_timecode) {
    std::string message = "Не удалось получить тайм-код";
    hooks.show_toast(ToastKind::Error, "Ошибка", message);
    return worker_msg::Failed{ToastKind::Error, std::move(message), {}};
  }
  // With with_ms off, "01:02:03.456" becomes "01:02:03"; cut_millis leaves other shapes alone.
  std::string timecode =
      config.with_ms ? *status->output_timecode : cut_millis(*status->output_timecode);

  // Copying comes before autopaste because the keyboard fallback in autofill pastes whatever the
  // clipboard then holds.
  if (auto copied = hooks.set_clipboard_text(timecode); !copied) {
    hooks.show_toast(ToastKind::Error, "Ошибка", copied.error());
    return worker_msg::Failed{ToastKind::Error, copied.error(), {}};
  }
  bool pasted = false;
  std::string_view field_id = trim_white_space(config.field_id);
  // A failed paste still leaves the timecode on the clipboard: no error for it.
  if (config.autopaste && !field_id.empty())
    pasted = hooks.autofill(std::string(field_id), timecode);
  hooks.show_toast(ToastKind::Success, pasted ? "Вставлено в поле" : "Скопировано", timecode);
  return worker_msg::Done{std::move(timecode), pasted, {}};
}

}  // namespace

ActionHooks system_action_hooks() {
  return ActionHooks{
      .get_stream_status = get_stream_status,
      .set_clipboard_text = set_clipboard_text,
      .autofill = autofill,
      .show_toast = show_toast,
      .time_text = time_text,
  };
}

void trigger_action(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx) {
  trigger_action_with(shared, ctx, system_action_hooks());
}

void trigger_action_with(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx,
                         ActionHooks hooks) {
  // exchange hands back the old value: true means a worker is still running, and the flag is left
  // set for that worker to clear.
  if (shared->busy.exchange(true)) return;  // one action at a time; this press is dropped
  Config config;
  {
    std::lock_guard lock(shared->config_mutex);
    // The worker gets a copy taken under the lock, so edits made in the window while it runs
    // cannot change the config it uses.
    config = shared->config;
  }
  try {
    // The captured shared_ptr and context copy keep Shared and the context alive for the detached
    // thread, whatever the window does meanwhile.
    std::thread([config = std::move(config), shared, ctx, hooks = std::move(hooks)] {
      run_action_with(config, *shared, *ctx, hooks);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no worker to clear the flag: clear it here so the next press works.
    shared->busy.store(false);
  }
}

void run_action(Config config, std::shared_ptr<Shared> shared, toolkit::ContextRef ctx) {
  run_action_with(config, *shared, *ctx, system_action_hooks());
}

void run_action_with(const Config& config, Shared& shared, toolkit::Context& ctx,
                     const ActionHooks& hooks) {
  // deliver leaves the time empty. It is read only after deliver returns, so it marks when the
  // action finished.
  WorkerMsg result = deliver(config, hooks);
  std::string time = hooks.time_text();
  if (auto* done = std::get_if<worker_msg::Done>(&result)) done->time = std::move(time);
  if (auto* failed = std::get_if<worker_msg::Failed>(&result)) failed->time = std::move(time);
  (void)shared.tx.send(std::move(result));  // the window may be gone
  // Cleared after the send, so the repainted frame sees the result and the idle button together.
  shared.busy.store(false);
  ctx.request_repaint();
}

void copy_again_worker(std::string timecode) {
  copy_again_with(timecode, system_action_hooks());
}

void copy_again_with(const std::string& timecode, const ActionHooks& hooks) {
  if (auto copied = hooks.set_clipboard_text(timecode); copied)
    hooks.show_toast(ToastKind::Success, "Скопировано", timecode);
  else
    hooks.show_toast(ToastKind::Error, "Ошибка", copied.error());
}

void connection_test_worker(WorkerChannel::Sender tx, std::string host, std::uint16_t port,
                            std::string password, toolkit::ContextRef ctx) {
  connection_test_with(tx, host, port, password, *ctx, system_action_hooks());
}

void connection_test_with(const WorkerChannel::Sender& tx, const std::string& host,
                          std::uint16_t port, const std::string& password, toolkit::Context& ctx,
                          const ActionHooks& hooks) {
  (void)tx.send(worker_msg::ConnectionTest{hooks.get_stream_status(host, port, password)});
  ctx.request_repaint();
}

std::string cut_millis(std::string_view timecode) {
  std::size_t point = timecode.find('.');
  // No dot, or a dot as the last character, leaves the text unchanged: "01:02:03." stays as it is.
  if (point == std::string_view::npos || point + 1 == timecode.size()) return std::string(timecode);
  std::string_view digits = timecode.substr(point + 1);
  bool all_digits =
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Only the first dot counts, and any non-digit after it keeps the whole text, so "1.5s" comes
  // back unchanged.
  return std::string(all_digits ? timecode.substr(0, point) : timecode);
}

std::string clock_text(const SYSTEMTIME& time) {
  // Each field is taken modulo 100 so it prints at most two digits; "09:05:07" is 8 characters
  // plus the NUL, which fits in 16.
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(time.wHour) % 100,
                unsigned(time.wMinute) % 100, unsigned(time.wSecond) % 100);
  return text;
}

std::string time_text() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return clock_text(now);
}

std::string capitalize_first(std::string_view text) {
  CodePoint first = decode_utf8_at(text, 0);
  if (first.length == 0) return std::string(text);  // empty, or not UTF-8 at its start
  // lower_bound needs UPPER_CASE sorted by code, and the entry it finds is a match only if its
  // code equals the code point.
  auto it = std::lower_bound(
      std::begin(unicode::UPPER_CASE), std::end(unicode::UPPER_CASE), first.value,
      [](const unicode::UpperMapping& m, char32_t c) { return m.code < c; });
  if (it == std::end(unicode::UPPER_CASE) || it->code != first.value) return std::string(text);
  std::string out;
  // An upper form may be several code points; copying stops at the first U'\0' or at the array's
  // end.
  for (char32_t c : it->upper) {
    if (c == U'\0') break;
    append_utf8(out, c);
  }
  return out + std::string(text.substr(first.length));
}

std::string_view trim_white_space(std::string_view text) {
  // begin starts at the size and end at zero. A text that is empty or only white space therefore
  // fails begin < end and yields an empty view.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    CodePoint c = decode_utf8_at(text, pos);
    std::size_t length = c.length == 0 ? 1 : c.length;  // a stray byte counts as text
    if (c.length == 0 || !is_white_space(c.value)) {
      begin = std::min(begin, pos);
      end = pos + length;
    }
    pos += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace kronvel
