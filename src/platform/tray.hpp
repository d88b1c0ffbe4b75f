// Notification-area icon with its context menu.
#pragma once
#include <windows.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kronvel {

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::Move;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};
using TrayIconHandler = std::function<void(const TrayIconEvent&)>;
using MenuHandler = std::function<void(const std::string& item_id)>;

struct MenuItem {
  std::string id;    // unique within the process
  std::wstring text; // empty for a separator
};

class TrayIcon {
 public:
  // Builds the icon with its menu (opens on right-button release).
  static std::expected<TrayIcon, std::string> create(std::span<const MenuItem> menu,
                                                     std::span<const std::uint8_t> rgba,
                                                     int size, const std::wstring& tooltip);
  TrayIcon(TrayIcon&&) noexcept;
  TrayIcon& operator=(TrayIcon&&) noexcept;
  ~TrayIcon();  // removes the icon from the notification area
  // Takes the icon out of the notification area now and ends its menu if it
  // is open, leaving the object to go later: at the end of the session, when
  // the menu's own loop may still be on the stack.
  void remove();
  HWND window() const;
  // The message the notification area sends to window() (lParam: the mouse message).
  static UINT callback_message();

  static void set_icon_handler(TrayIconHandler handler);
  static void set_menu_handler(MenuHandler handler);
  // A new id for a menu item, unique within the process.
  static std::string new_item_id();

 private:
  struct Impl;
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kronvel
