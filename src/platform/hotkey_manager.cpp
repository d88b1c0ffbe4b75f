/*
 * Turns system-wide hotkeys into pressed and released events for one process-wide handler.
 * create() makes a message-only window and stores the Impl pointer in its GWLP_USERDATA, so the
 * window procedure can find the virtual key registered for each id. On WM_HOTKEY the procedure
 * delivers Pressed at once, then starts a detached thread that polls that key and delivers
 * Released. The handler sits in a mutex-guarded global, so one handler serves every manager and
 * can be set without one.
 */
#include "platform/hotkey_manager.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/hidden_window.hpp"
#include "platform/text.hpp"

namespace kronvel {

namespace {

std::mutex g_handler_mutex;
HotkeyHandler g_handler;

// The handler is copied under the lock and called outside it. A handler may therefore call
// set_event_handler without deadlocking, and a swap during a call leaves the running copy intact.
void deliver(std::uint32_t id, HotkeyState state) {
  HotkeyHandler handler;
  {
    std::lock_guard lock(g_handler_mutex);
    handler = g_handler;
  }
  if (handler) handler(id, state);
}

constexpr wchar_t CLASS_NAME[] = L"KronvelHotkeyWindow";

}  // namespace

struct HotkeyManager::Impl {
  HWND window = nullptr;
  std::map<std::uint32_t, std::uint32_t> virtual_keys;  // id -> registered virtual key

  ~Impl() {
    if (window != nullptr) {
      // DestroyWindow works only on the thread that made the window, so a manager must be
      // destroyed on its creating thread.
      for (const auto& [id, vk] : virtual_keys) UnregisterHotKey(window, static_cast<int>(id));
      DestroyWindow(window);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_HOTKEY) {
      // Impl sits behind a unique_ptr, so moving the manager keeps this address valid.
      auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      auto id = static_cast<std::uint32_t>(wparam);
      deliver(id, HotkeyState::Pressed);
      if (self != nullptr) {
        // An id with no entry, such as one already unregistered, gets Pressed with no Released.
        if (auto it = self->virtual_keys.find(id); it != self->virtual_keys.end())
          watch_release(id, it->second);
      }
      return 0;
    }
    return hidden_window_default(hwnd, msg, wparam, lparam);
  }

  // The release has no message of its own: poll the key until it goes up.
  // Started inside the window procedure, where no exception may pass: a
  // watcher that cannot start leaves the press counted and the release unsaid.
  static void watch_release(std::uint32_t id, std::uint32_t vk) noexcept {
    try {
      std::thread([id, vk] {
        // Bit 0x8000 means the key is down. Polling every 10 ms, at most 1000 times, ends the wait
        // after about ten seconds even while the key is held.
        for (int i = 0; i < 1000 && (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; ++i)
          Sleep(10);
        // Released arrives on this thread, not the window's, so the handler must accept calls from
        // both.
        deliver(id, HotkeyState::Released);
      }).detach();
    } catch (const std::exception&) {
    }
  }
};

std::expected<HotkeyManager, std::string> HotkeyManager::create() {
  HWND window = create_hidden_window(CLASS_NAME, Impl::window_proc, 0, 0, HWND_MESSAGE);
  if (window == nullptr) return std::unexpected(os_error_text(GetLastError()));
  auto impl = std::make_unique<Impl>();
  impl->window = window;
  // Set before any hotkey can be registered, so no WM_HOTKEY arrives while the pointer is still
  // null.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
  return HotkeyManager(std::move(impl));
}

HotkeyManager::HotkeyManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HotkeyManager::HotkeyManager(HotkeyManager&&) noexcept = default;
HotkeyManager& HotkeyManager::operator=(HotkeyManager&&) noexcept = default;
HotkeyManager::~HotkeyManager() = default;

std::expected<void, std::uint32_t> HotkeyManager::register_hotkey(std::uint32_t id,
                                                                  std::uint32_t flags,
                                                                  std::uint32_t virtual_key) {
  if (!RegisterHotKey(impl_->window, static_cast<int>(id), flags, virtual_key))
    return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  // Recorded only after success. Registering an id again replaces its key.
  impl_->virtual_keys[id] = virtual_key;
  return {};
}

std::expected<void, std::uint32_t> HotkeyManager::unregister_hotkey(std::uint32_t id) {
  // Erased first, so even when UnregisterHotKey fails, later presses of this id start no release
  // watcher.
  impl_->virtual_keys.erase(id);
  if (!UnregisterHotKey(impl_->window, static_cast<int>(id)))
    return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return {};
}

HWND HotkeyManager::window() const { return impl_->window; }

void HotkeyManager::set_event_handler(HotkeyHandler handler) {
  std::lock_guard lock(g_handler_mutex);
  g_handler = std::move(handler);
}

}  // namespace kronvel
