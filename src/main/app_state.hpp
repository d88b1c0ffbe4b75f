// The records through which the program's parts meet at run time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "main/config.hpp"
#include "obs/stream_status.hpp"
#include "platform/channel.hpp"
#include "platform/hotkey_manager.hpp"
#include "platform/toolkit.hpp"
#include "platform/tray.hpp"
#include "toast/toast.hpp"

namespace kronvel {

using StatusResult = std::expected<StreamStatus, std::string>;

// What a worker sends to the UI thread.
namespace worker_msg {
struct Done {
  std::string timecode;  // as put on the clipboard
  bool pasted = false;
  std::string time;  // HH:MM:SS
};
struct Failed {
  ToastKind kind = ToastKind::Error;  // Warning or Error
  std::string message;
  std::string time;
};
struct ConnectionTest {
  StatusResult result;  // error text as returned, not capitalised
};
}  // namespace worker_msg
using WorkerMsg = std::variant<worker_msg::Done, worker_msg::Failed, worker_msg::ConnectionTest>;
using WorkerChannel = Channel<WorkerMsg>;

struct HistoryEntry {
  std::string timecode;
  std::string time;
  bool pasted = false;
};

// Shared by the UI thread, the hotkey handler and the workers.
struct Shared {
  explicit Shared(WorkerChannel::Sender sender, Config cfg)
      : tx(std::move(sender)), config(std::move(cfg)) {}

  WorkerChannel::Sender tx;
  std::mutex config_mutex;  // taken on the UI thread only
  Config config;            // guarded by config_mutex
  std::atomic<std::uint32_t> hotkey_id{0};
  std::atomic<bool> busy{false};
};

namespace last_result {
struct None {};
struct Done {
  std::string timecode;
  bool pasted = false;
};
struct Failed {
  ToastKind kind = ToastKind::Error;
  std::string message;
};
}  // namespace last_result
using LastResult = std::variant<last_result::None, last_result::Done, last_result::Failed>;

namespace conn_test {
struct Idle {};
struct Running {};
struct Finished {
  StatusResult result;
};
}  // namespace conn_test
using ConnTest = std::variant<conn_test::Idle, conn_test::Running, conn_test::Finished>;

inline constexpr std::uint8_t NO_HOTKEY = 255;
struct RegisteredHotkey {
  std::uint32_t modifiers = 0;
  std::uint32_t id = 0;
  std::uint8_t key_code = NO_HOTKEY;  // 255: none registered
};

inline constexpr std::size_t HISTORY_LIMIT = 30;

// The application state; touched on the UI thread only.
struct App {
  std::optional<HotkeyManager> hotkey_manager;
  toolkit::Texture logo;
  std::optional<WorkerChannel::Receiver> worker_rx;
  LastResult last_result;
  Config saved_config;
  Config edited_config;
  std::string port_text;
  std::string last_time;
  std::deque<HistoryEntry> history;  // newest first
  std::optional<std::string> save_error;
  std::optional<std::string> hotkey_error;
  std::optional<std::string> autostart_error;
  std::optional<TrayIcon> tray_icon;
  ConnTest conn_test;
  std::shared_ptr<Shared> shared;
  RegisteredHotkey hotkey;
  bool show_password = false;
  bool autostart_enabled = false;
  std::uint8_t hidden_start_frames = 0;
};

// Process-wide slots.
inline std::atomic<HWND> MAIN_WINDOW{nullptr};
inline std::atomic<bool> QUIT_REQUESTED{false};
inline constexpr wchar_t MAIN_WINDOW_PROP[] = L"Kronvel.MainWindow";

}  // namespace kronvel
