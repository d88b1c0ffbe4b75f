// System-wide hotkey facility: a hidden message window on the creating (UI)
// thread; WM_HOTKEY becomes a pressed event for the one process-wide handler,
// and the release is reported later from a thread of the facility's own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace kronvel {

enum class HotkeyState { Pressed, Released };
using HotkeyHandler = std::function<void(std::uint32_t id, HotkeyState state)>;

class HotkeyManager {
 public:
  // Error: "{system message} (os error {code})" of the failed window creation.
  static std::expected<HotkeyManager, std::string> create();

  HotkeyManager(HotkeyManager&&) noexcept;
  HotkeyManager& operator=(HotkeyManager&&) noexcept;
  ~HotkeyManager();

  // RegisterHotKey on the facility's window; error: the Windows error code.
  std::expected<void, std::uint32_t> register_hotkey(std::uint32_t id, std::uint32_t flags,
                                                     std::uint32_t virtual_key);
  std::expected<void, std::uint32_t> unregister_hotkey(std::uint32_t id);
  HWND window() const;

  // The process-wide handler slot; an empty function clears it.
  static void set_event_handler(HotkeyHandler handler);

 private:
  struct Impl;
  explicit HotkeyManager(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kronvel
