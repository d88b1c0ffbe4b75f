/*
 * Puts an icon with a popup menu into the notification area, backed by a hidden top-level window.
 * create builds the menu and gives each non-empty item a command number from FIRST_COMMAND up. It
 * then makes the HICON and the window, with Impl's address in the window's user data, and adds the
 * icon. The notification area posts WM_TRAY_CALLBACK to that window. window_proc turns the mouse
 * message into a TrayIconEvent for the icon handler, and on right-button release runs the menu and
 * passes the chosen item id to the menu handler. Both handlers are process-wide, shared by every
 * icon and guarded by g_mutex.
 */
#include "platform/tray.hpp"

#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/hidden_window.hpp"
#include "platform/text.hpp"
#include "platform/win_icon.hpp"

namespace kronvel {

namespace {

constexpr UINT WM_TRAY_CALLBACK = WM_APP + 1;
constexpr UINT ICON_ID = 1;
constexpr UINT FIRST_COMMAND = 100;
constexpr wchar_t CLASS_NAME[] = L"KronvelTrayWindow";

std::mutex g_mutex;
TrayIconHandler g_icon_handler;
MenuHandler g_menu_handler;
// fetch_add returns the old value, so the first id is "1".
std::atomic<unsigned> g_next_item{1};

// Copies the handler under the lock and calls the copy after unlocking, so a handler may call
// set_icon_handler or set_menu_handler without deadlocking on the non-recursive mutex.
template <typename Handler, typename... Args>
void call(const Handler& slot, Args&&... args) {
  Handler handler;
  {
    std::lock_guard lock(g_mutex);
    handler = slot;
  }
  if (handler) handler(std::forward<Args>(args)...);
}

// Destroys the menu with Impl, including on create's early failure returns.
struct MenuHolder {
  HMENU menu = nullptr;
  ~MenuHolder() {
    if (menu != nullptr) DestroyMenu(menu);
  }
};

}  // namespace

// Held through unique_ptr so its address stays fixed when a TrayIcon moves; the window's user data
// points at it.
struct TrayIcon::Impl {
  HWND window = nullptr;
  HICON icon = nullptr;
  MenuHolder menu;
  std::vector<std::string> command_ids;  // menu command - FIRST_COMMAND -> item id
  NOTIFYICONDATAW data{};
  UINT taskbar_created = 0;
  bool added = false;
  bool removed = false;  // remove() was called: never added again
  // Lets remove() end a menu that TrackPopupMenu is still running.
  bool menu_open = false;

  // The shell entry goes first, while the window it names still exists.
  ~Impl() {
    if (added) Shell_NotifyIconW(NIM_DELETE, &data);
    if (window != nullptr) DestroyWindow(window);
    if (icon != nullptr) DestroyIcon(icon);
  }

  void open_menu() {
    POINT pt{};
    GetCursorPos(&pt);
    // Without the foreground the menu would not close on a click elsewhere.
    SetForegroundWindow(window);
    menu_open = true;
    // TPM_RETURNCMD makes the call return the chosen command instead of posting WM_COMMAND; a
    // dismissed menu returns 0.
    UINT cmd = static_cast<UINT>(TrackPopupMenu(menu.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                pt.x, pt.y, 0, window, nullptr));
    menu_open = false;
    // Posting a message after the menu closes goes with SetForegroundWindow, so the menu does not
    // fail to open or close at once next time.
    PostMessageW(window, WM_NULL, 0, 0);
    // Dismissal (0) fails the first test, which also keeps the unsigned subtraction from wrapping;
    // e.g. cmd 101 with two ids picks command_ids[1].
    if (cmd >= FIRST_COMMAND && cmd - FIRST_COMMAND < command_ids.size())
      call(g_menu_handler, command_ids[cmd - FIRST_COMMAND]);
  }

  void on_callback(UINT mouse_msg) {
    TrayIconEvent event;
    switch (mouse_msg) {
      case WM_LBUTTONDOWN: event = {TrayEventKind::Click, MouseButton::Left, ButtonState::Down}; break;
      case WM_LBUTTONUP: event = {TrayEventKind::Click, MouseButton::Left, ButtonState::Up}; break;
      case WM_LBUTTONDBLCLK: event = {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}; break;
      case WM_RBUTTONDOWN: event = {TrayEventKind::Click, MouseButton::Right, ButtonState::Down}; break;
      case WM_RBUTTONUP: event = {TrayEventKind::Click, MouseButton::Right, ButtonState::Up}; break;
      case WM_RBUTTONDBLCLK: event = {TrayEventKind::DoubleClick, MouseButton::Right, ButtonState::Up}; break;
      case WM_MBUTTONDOWN: event = {TrayEventKind::Click, MouseButton::Middle, ButtonState::Down}; break;
      case WM_MBUTTONUP: event = {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}; break;
      case WM_MBUTTONDBLCLK: event = {TrayEventKind::DoubleClick, MouseButton::Middle, ButtonState::Up}; break;
      case WM_MOUSEMOVE: event = {TrayEventKind::Move, MouseButton::Left, ButtonState::Up}; break;
      default: return;
    }
    // The handler sees the right-button release before the menu opens.
    call(g_icon_handler, event);
    if (mouse_msg == WM_RBUTTONUP) open_menu();
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Zero until create stores Impl, so messages sent during window creation go to the default
    // procedure.
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      if (msg == WM_TRAY_CALLBACK) {
        // lParam carries the mouse message in its low word.
        self->on_callback(LOWORD(lparam));
        return 0;
      }
      // Explorer restarted: the notification area forgot the icon.
      if (self->taskbar_created != 0 && msg == self->taskbar_created && !self->removed) {
        // added follows the result, so NIM_DELETE is sent only for an icon that exists.
        self->added = Shell_NotifyIconW(NIM_ADD, &self->data) != FALSE;
        return 0;
      }
    }
    return hidden_window_default(hwnd, msg, wparam, lparam);
  }
};

std::expected<TrayIcon, std::string> TrayIcon::create(std::span<const MenuItem> menu,
                                                      std::span<const std::uint8_t> rgba, int size,
                                                      const std::wstring& tooltip) {
  auto impl = std::make_unique<Impl>();
  impl->menu.menu = CreatePopupMenu();
  if (impl->menu.menu == nullptr) return std::unexpected(os_error_text(GetLastError()));
  for (const MenuItem& item : menu) {
    BOOL ok;
    // Separators take no command number, so numbers stay dense: [A, separator, B] gives A 100 and
    // B 101, with command_ids {A, B}.
    if (item.text.empty()) {
      ok = AppendMenuW(impl->menu.menu, MF_SEPARATOR, 0, nullptr);
    } else {
      UINT cmd = FIRST_COMMAND + static_cast<UINT>(impl->command_ids.size());
      impl->command_ids.push_back(item.id);
      ok = AppendMenuW(impl->menu.menu, MF_STRING, cmd, item.text.c_str());
    }
    if (!ok) return std::unexpected(os_error_text(GetLastError()));
  }
  impl->icon = make_hicon(rgba, size);
  if (impl->icon == nullptr) return std::unexpected("неверное изображение значка");

  // A real (hidden) top-level window: the menu needs one that can take the foreground.
  impl->window =
      create_hidden_window(CLASS_NAME, Impl::window_proc, WS_EX_TOOLWINDOW, WS_POPUP, nullptr);
  if (impl->window == nullptr) return std::unexpected(os_error_text(GetLastError()));
  SetWindowLongPtrW(impl->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
  // The same string yields the same message number in every process, including Explorer.
  impl->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

  NOTIFYICONDATAW& data = impl->data;
  data.cbSize = sizeof data;
  data.hWnd = impl->window;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAY_CALLBACK;
  data.hIcon = impl->icon;
  // Copies at most ARRAYSIZE(data.szTip) - 1 characters plus a terminator, cutting longer
  // tooltips.
  lstrcpynW(data.szTip, tooltip.c_str(), ARRAYSIZE(data.szTip));
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return std::unexpected("значок в области уведомлений не создан");
  // Set only on success, so a failed add leaves the destructor with no NIM_DELETE to send.
  impl->added = true;
  return TrayIcon(std::move(impl));
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::TrayIcon(TrayIcon&&) noexcept = default;
TrayIcon& TrayIcon::operator=(TrayIcon&&) noexcept = default;
TrayIcon::~TrayIcon() = default;

void TrayIcon::remove() {
  // Set first, so a later TaskbarCreated message does not add the icon again.
  impl_->removed = true;
  // EndMenu makes the running TrackPopupMenu return; Impl stays alive for its caller on the stack.
  if (impl_->menu_open) EndMenu();
  if (impl_->added) Shell_NotifyIconW(NIM_DELETE, &impl_->data);
  impl_->added = false;
}

HWND TrayIcon::window() const { return impl_->window; }
UINT TrayIcon::callback_message() { return WM_TRAY_CALLBACK; }

void TrayIcon::set_icon_handler(TrayIconHandler handler) {
  std::lock_guard lock(g_mutex);
  g_icon_handler = std::move(handler);
}

void TrayIcon::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(g_mutex);
  g_menu_handler = std::move(handler);
}

std::string TrayIcon::new_item_id() { return std::to_string(g_next_item.fetch_add(1)); }

}  // namespace kronvel
