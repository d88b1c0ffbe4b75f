// The action and its workers with their outside world passed in, so tests
// can drive them with fakes; action.hpp's entries use the real one.
#pragma once
#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "main/app_state.hpp"

namespace kronvel {

struct ActionHooks {
  std::function<StatusResult(const std::string& host, std::uint16_t port,
                             const std::string& password)>
      get_stream_status;
  std::function<std::expected<void, std::string>(const std::string& text)> set_clipboard_text;
  std::function<bool(const std::string& field_id, const std::string& text)> autofill;
  std::function<void(ToastKind kind, std::string title, std::string text)> show_toast;
  std::function<std::string()> time_text;
};

// get_stream_status, set_clipboard_text, autofill, show_toast, time_text.
ActionHooks system_action_hooks();

void trigger_action_with(const std::shared_ptr<Shared>& shared, const toolkit::ContextRef& ctx,
                         ActionHooks hooks);
void run_action_with(const Config& config, Shared& shared, toolkit::Context& ctx,
                     const ActionHooks& hooks);
void copy_again_with(const std::string& timecode, const ActionHooks& hooks);
void connection_test_with(const WorkerChannel::Sender& tx, const std::string& host,
                          std::uint16_t port, const std::string& password, toolkit::Context& ctx,
                          const ActionHooks& hooks);

// HH:MM:SS of a local time.
std::string clock_text(const SYSTEMTIME& time);
// Without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);

}  // namespace kronvel
