#include "platform/toolkit.hpp"

#include <imgui.h>
#include <imgui_impl_win32.h>
#include <imgui_internal.h>
#include <wtsapi32.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "platform/input_rules.hpp"
#include "platform/renderer.hpp"
#include "platform/text.hpp"
#include "platform/win_icon.hpp"
#include "platform/window_placement.hpp"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace kronvel::toolkit {

using namespace std::chrono_literals;

void Context::request_repaint() {
  repaints_.fetch_add(1);
  if (HWND hwnd = window_.load()) PostMessageW(hwnd, WM_KRONVEL_REPAINT, 0, 0);
}

void Context::send_close() {
  close_sent_ = true;
  request_repaint();
}

void Context::cancel_close() { close_cancelled_ = true; }

namespace {

// Dear ImGui lays a window out by the content size measured in the frame
// before, so scroll ranges and auto-fitting sizes follow a change of content
// one frame late: the picture is settled when every window measured what it
// was laid out with and has no scroll or fit pending.
bool layout_settled() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active) continue;
    if (w->Hidden) {
      if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) return false;
      continue;
    }
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return false;
    if (w->ScrollTarget.x < FLT_MAX || w->ScrollTarget.y < FLT_MAX) return false;
    const float x = w->ContentSizeExplicit.x != 0 ? w->ContentSizeExplicit.x
                                                  : IM_FLOOR(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x);
    const float y = w->ContentSizeExplicit.y != 0 ? w->ContentSizeExplicit.y
                                                  : IM_FLOOR(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
    if (x != w->ContentSize.x || y != w->ContentSize.y) return false;
  }
  return true;
}

// Ctrl+Tab opens Dear ImGui's own window switcher, an English overlay that a
// one-window program has no use for.
void drop_window_switcher() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.NavWindowingTarget = g.NavWindowingTargetAnim = nullptr;
  g.NavWindowingHighlightAlpha = 0;
}

// The outer size whose client area is width x height points at this DPI; the
// frame is measured at the same DPI, as a per-monitor aware window has it.
SIZE outer_size(float width, float height, DWORD style, UINT dpi) {
  const float scale = dpi / 96.0f;
  RECT r{0, 0, static_cast<LONG>(std::lround(width * scale)),
         static_cast<LONG>(std::lround(height * scale))};
  AdjustWindowRectExForDpi(&r, style, FALSE, 0, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// How often the window's monitor shows a new picture.
Clock::duration refresh_interval(HWND hwnd) {
  int hz = 60;  // 0 and 1 stand for the hardware's default
  MONITORINFOEXW monitor{};
  monitor.cbSize = sizeof monitor;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor) &&
      EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
    hz = static_cast<int>(mode.dmDisplayFrequency);
  return std::chrono::microseconds(1'000'000 / hz);
}

}  // namespace

// The window, its messages and the loop. One per process.
struct Shell {
  HWND hwnd = nullptr;
  Renderer renderer;
  ContextRef ctx;
  std::unique_ptr<Application> app;
  float scale = 1.0f;
  DWORD style = WS_OVERLAPPEDWINDOW;
  float min_width = 0, min_height = 0;  // logical points
  SIZE min_outer{0, 0};                 // at the window's current DPI
  bool exiting = false;
  int frames_wanted = 0;
  bool close_pending = false;
  UINT resize_width = 0, resize_height = 0;
  int settling_frames = 0;
  Clock::time_point last_frame{};
  Clock::time_point next_frame_at{};  // an unseen window's frames keep the monitor's pace
  bool exit_steps_done = false;
  bool session_ended = false;

  static Shell* current;

  // A close is acted on at once, also while nothing can be drawn.
  bool frame_due(Clock::time_point now) const {
    return close_pending || (frames_wanted > 0 && renderer.can_draw() && now >= next_frame_at);
  }
  std::optional<Clock::time_point> next_wake() const;
  void timed_work(Clock::time_point now);
  void run_exit_steps();
  void end_session();
  bool frame();
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  static std::expected<void, std::string> run(const WindowOptions&, const Creator&);
};
Shell* Shell::current = nullptr;

// When the loop has to look again without a message: the renderer's next
// check (a device to make, an occluded window), a paced frame, a frame the
// application asked for at a time. None: it sleeps until a message comes.
std::optional<Clock::time_point> Shell::next_wake() const {
  if (!renderer.can_draw()) return renderer.next_check();
  if (frames_wanted > 0) return next_frame_at;
  return ctx->repaint_at_;
}

// Against the clock, not the wait's time-out: a message (Wine sends a system
// timer's all the time) may end each wait early.
void Shell::timed_work(Clock::time_point now) {
  if (renderer.check(now)) frames_wanted = std::max(frames_wanted, 1);
  if (ctx->repaint_at_ && now >= *ctx->repaint_at_) {
    ctx->repaint_at_.reset();
    frames_wanted = std::max(frames_wanted, 1);
  }
}

void Shell::run_exit_steps() {
  if (!app || exit_steps_done) return;
  exit_steps_done = true;
  app->on_exit();
}

// Windows may end the process at any moment after WM_ENDSESSION returns: the
// application's exit steps run now, wherever the message came in (its tray
// icon leaves the notification area with them). The application itself goes
// only when the loop has ended: a sent message (the taskbar's tray callback,
// this one) may have come in under a menu, a message box or the update, and
// whatever is on the stack there still needs what it has.
void Shell::end_session() {
  session_ended = true;
  run_exit_steps();
  PostQuitMessage(0);
}

// True when this frame's close went through: the loop ends. A frame that
// comes only for a close while nothing can be drawn (the lock screen, no
// device) runs the application and draws nothing.
bool Shell::frame() {
  if (!app || session_ended) return true;
  const bool drawing = renderer.can_draw();
  if (drawing && resize_width != 0 && resize_height != 0) {
    const bool resized = renderer.resize(resize_width, resize_height);
    resize_width = resize_height = 0;
    if (!resized) return false;  // the device went: a new one has the window's size
  }
  if (drawing)
    renderer.new_frame(std::exchange(ctx->fonts_dirty_, false));
  else if (!ImGui::GetIO().Fonts->IsBuilt())
    ImGui::GetIO().Fonts->Build();  // Dear ImGui needs it built; a new device uploads it
  ImGui_ImplWin32_NewFrame();
  // Dear ImGui works in logical points; the window in physical pixels.
  ImGuiIO& io = ImGui::GetIO();
  io.FontGlobalScale = 1.0f / scale;
  io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
  if (io.MousePos.x > -FLT_MAX / 2) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
  input_rules::before_new_frame();
  ImGui::NewFrame();
  input_rules::after_new_frame();
  drop_window_switcher();

  ctx->close_requested_ = close_pending;
  ctx->close_cancelled_ = false;
  close_pending = false;
  ctx->window_focused_ = GetFocus() == hwnd;
  ctx->repaint_at_.reset();
  app->update(*ctx);
  if (input_rules::after_update()) frames_wanted = std::max(frames_wanted, 1);
  bool closing = ctx->close_requested_ && !ctx->close_cancelled_;
  ctx->close_requested_ = false;
  if (!drawing) {
    ImGui::EndFrame();
    return closing;
  }

  ImGui::Render();
  const bool seen = !window_unseen(hwnd);
  // Another frame until the layout stops moving, but never an endless run of
  // them: a layout that flips between two states has no settled picture. An
  // unseen window settles once it shows: minimised, its 0 x 0 area never would.
  constexpr int MAX_SETTLING_FRAMES = 8;
  if (seen && !layout_settled() && settling_frames < MAX_SETTLING_FRAMES) {
    ++settling_frames;
    frames_wanted = std::max(frames_wanted, 1);
  } else {
    settling_frames = 0;
  }
  last_frame = Clock::now();
  if (!seen) {
    // Present neither shows its frames nor waits for the monitor: an
    // animation would spin a core. It gets frames at the monitor's pace, and
    // the application still updates in each.
    next_frame_at = last_frame + refresh_interval(hwnd);
    return closing;
  }
  next_frame_at = last_frame;
  ImDrawData* draw_data = ImGui::GetDrawData();
  if (scale != 1.0f) {
    for (int n = 0; n < draw_data->CmdListsCount; ++n)
      for (ImDrawVert& v : draw_data->CmdLists[n]->VtxBuffer) v.pos = ImVec2(v.pos.x * scale, v.pos.y * scale);
    draw_data->ScaleClipRects(ImVec2(scale, scale));
    draw_data->DisplaySize = ImVec2(draw_data->DisplaySize.x * scale, draw_data->DisplaySize.y * scale);
  }
  // Occluded, or off every screen: Present did not wait for the monitor.
  if (!renderer.render(draw_data)) next_frame_at = last_frame + refresh_interval(hwnd);
  return closing;
}

LRESULT CALLBACK Shell::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Shell* shell = current;
  // Dear ImGui passes on a low surrogate with no high one before it, which
  // no UTF-8 text can hold: it stands for the replacement character.
  if (msg == WM_CHAR && ImGui::GetCurrentContext() != nullptr && (wparam & 0xFC00) == 0xDC00 &&
      ImGui::GetIO().InputQueueSurrogate == 0)
    wparam = 0xFFFD;
  if (ImGui::GetCurrentContext() != nullptr && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam))
    return 1;
  if (shell == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_KRONVEL_REPAINT:
      shell->frames_wanted = std::max(shell->frames_wanted, 1);
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) {
        shell->resize_width = LOWORD(lparam);
        shell->resize_height = HIWORD(lparam);
        shell->frames_wanted = std::max(shell->frames_wanted, 1);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = shell->min_outer.cx;
      info->ptMinTrackSize.y = shell->min_outer.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      shell->scale = HIWORD(wparam) / 96.0f;
      shell->ctx->pixels_per_point_ = shell->scale;
      shell->min_outer = outer_size(shell->min_width, shell->min_height, shell->style, HIWORD(wparam));
      const RECT* r = reinterpret_cast<RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      shell->frames_wanted = std::max(shell->frames_wanted, 2);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Sent, not posted (a click on the taskbar, Alt+Tab): the caret of a
      // field being edited shows or goes with the focus, in a frame of its own.
      if (ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput)
        shell->frames_wanted = std::max(shell->frames_wanted, 1);
      break;
    case WM_WTSSESSION_CHANGE:
      // Unlocked, or the session's screen is back: look at once.
      if (wparam == WTS_SESSION_UNLOCK || wparam == WTS_CONSOLE_CONNECT || wparam == WTS_REMOTE_CONNECT)
        shell->renderer.look_again();
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xfff0) == SC_KEYMENU) return 0;  // no Alt menu
      break;
    case WM_CLOSE:
      // A close becomes a request the application sees in its next frame.
      shell->close_pending = true;
      shell->frames_wanted = std::max(shell->frames_wanted, 1);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // never in the way of a log-off, shutdown or installer
    case WM_ENDSESSION:
      if (wparam) shell->end_session();  // FALSE: the session goes on
      return 0;
    case WM_DESTROY:
      if (!shell->exiting) PostQuitMessage(0);  // else the loop is over already
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

namespace {

// Input and window changes need a frame to show, and Dear ImGui settles
// hover and popup state one frame later.
bool wants_frames(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
         msg == WM_MOUSELEAVE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_PAINT ||
         msg == WM_SHOWWINDOW || msg == WM_ACTIVATE || msg == WM_SETCURSOR;
}

// TranslateMessage posts the characters of a key press, so they come ahead of
// any later input; taking them with the press keeps the two in one frame (a
// field that the press activates then ignores them, as Dear ImGui intends).
void dispatch_characters(HWND hwnd) {
  MSG msg;
  while (PeekMessageW(&msg, hwnd, WM_CHAR, WM_DEADCHAR, PM_REMOVE) ||
         PeekMessageW(&msg, hwnd, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE))
    DispatchMessageW(&msg);
}

bool is_button_change(UINT msg) {
  switch (msg) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

// Wakes for the next message, or at the deadline at the latest.
void wait_for_messages_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left > 0)
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

float primary_monitor_scale() {
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  float s = ImGui_ImplWin32_GetDpiScaleForMonitor(monitor);
  return s > 0 ? s : 1.0f;
}

}  // namespace

std::expected<void, std::string> Shell::run(const WindowOptions& options, const Creator& creator) {
  ImGui_ImplWin32_EnableDpiAwareness();
  Shell shell;
  shell.ctx = std::make_shared<Context>();
  shell.scale = primary_monitor_scale();
  shell.ctx->pixels_per_point_ = shell.scale;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  HICON icon = options.icon_size > 0 ? make_hicon(options.icon_rgba, options.icon_size) : nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_CLASSDC;
  wc.lpfnWndProc = Shell::window_proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"KronvelMainWindow";
  if (!RegisterClassExW(&wc)) return std::unexpected("не удалось создать окно: " + os_error_text(GetLastError()));

  const DWORD style = shell.style;
  const auto dpi = static_cast<UINT>(std::lround(shell.scale * 96));
  SIZE outer = outer_size(options.inner_width, options.inner_height, style, dpi);
  shell.min_width = options.min_inner_width;
  shell.min_height = options.min_inner_height;
  shell.min_outer = outer_size(shell.min_width, shell.min_height, style, dpi);
  // The first window fits the primary monitor's work area: at 150 % on a
  // laptop screen the default height alone is more than it.
  RECT placed{options.x, options.y, options.x + outer.cx, options.y + outer.cy};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi))
    placed = first_window(mi.rcMonitor, mi.rcWork, outer, shell.min_outer,
                          options.has_position ? std::optional(POINT{options.x, options.y}) : std::nullopt);
  Shell::current = &shell;
  shell.hwnd = CreateWindowExW(0, wc.lpszClassName, options.title.c_str(), style, placed.left, placed.top,
                               placed.right - placed.left, placed.bottom - placed.top, nullptr, nullptr,
                               instance, nullptr);
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    shell.renderer.destroy();
    if (ImGui::GetCurrentContext() != nullptr) {
      ImGui_ImplWin32_Shutdown();
      ImGui::DestroyContext();
    }
    if (shell.hwnd != nullptr) DestroyWindow(shell.hwnd);
    Shell::current = nullptr;
    UnregisterClassW(wc.lpszClassName, instance);
    if (icon != nullptr) DestroyIcon(icon);
    return std::unexpected(std::move(text));
  };
  if (shell.hwnd == nullptr) return fail("не удалось создать окно: " + os_error_text(GetLastError()));

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // window layout is not remembered
  ImGui_ImplWin32_Init(shell.hwnd);
  if (!shell.renderer.create(shell.hwnd, *shell.ctx)) return fail("Direct3D 11 недоступен");
  shell.ctx->window_.store(shell.hwnd);
  // The lock screen hides the window without a message of its own; the
  // session's notifications say when it is back. Refused (at logon, before
  // the session's services run), the renderer's slow check still finds out.
  const bool session_notifications = WTSRegisterSessionNotification(shell.hwnd, NOTIFY_FOR_THIS_SESSION);

  ShowWindow(shell.hwnd, SW_SHOWNORMAL);
  UpdateWindow(shell.hwnd);

  shell.app = creator(shell.ctx);
  shell.frames_wanted = 2;

  // The loop sleeps until a message, or until something it waits for is due.
  // Dear ImGui reads button and key states once per frame, so a press and its
  // release must not fall into one frame: a button or key change ends the
  // batch, a key press together with the characters it typed.
  auto dispatch = [&](MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) dispatch_characters(msg.hwnd);
    if (msg.hwnd != shell.hwnd || !wants_frames(msg.message)) return false;
    shell.frames_wanted = std::max(shell.frames_wanted, 2);
    return is_button_change(msg.message);
  };
  // 1: a message, 0: WM_QUIT, -1: none waiting (or GetMessage failed).
  auto take = [&](MSG& msg, bool block) {
    const BOOL got = block ? GetMessageW(&msg, nullptr, 0, 0) : PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    if (block) return got > 0 ? 1 : got == 0 ? 0 : -1;
    return !got ? -1 : msg.message == WM_QUIT ? 0 : 1;
  };
  bool running = true;
  while (running && !shell.renderer.failure()) {
    MSG msg;
    bool frame_first = false;
    if (!shell.frame_due(Clock::now())) {
      if (auto wake = shell.next_wake()) {
        wait_for_messages_until(*wake);
      } else if (take(msg, true) > 0) {
        frame_first = dispatch(msg);
      } else {
        break;
      }
    }
    while (!frame_first) {
      const int got = take(msg, false);
      if (got < 0) break;  // nothing waiting
      if (got == 0) {
        running = false;
        break;
      }
      frame_first = dispatch(msg);
    }
    if (!running || shell.session_ended || !IsWindow(shell.hwnd)) break;
    if (shell.ctx->close_sent_) {
      shell.ctx->close_sent_ = false;
      shell.close_pending = true;
      shell.frames_wanted = std::max(shell.frames_wanted, 1);
    }
    const auto now = Clock::now();
    shell.timed_work(now);
    if (shell.renderer.failure()) break;
    if (shell.frame_due(now)) {
      shell.frames_wanted = std::max(shell.frames_wanted - 1, 0);
      if (shell.frame()) break;
    }
  }

  // The application lets go of what it gave the window (its property, the
  // handlers, the hotkey) while the window still exists, and of its textures
  // while the device does; only then they go.
  shell.run_exit_steps();
  shell.app.reset();
  shell.ctx->window_.store(nullptr);
  shell.renderer.destroy();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  if (session_notifications) WTSUnRegisterSessionNotification(shell.hwnd);
  shell.exiting = true;
  if (IsWindow(shell.hwnd)) DestroyWindow(shell.hwnd);
  Shell::current = nullptr;
  UnregisterClassW(wc.lpszClassName, instance);
  if (icon != nullptr) DestroyIcon(icon);
  if (shell.renderer.failure()) return std::unexpected(*shell.renderer.failure());
  return {};
}

std::expected<void, std::string> run(const WindowOptions& options, const Creator& creator) {
  return Shell::run(options, creator);
}

}  // namespace kronvel::toolkit
