// The toast: a click-through, never-activated card near the pointer that
// fades in and out on a thread of its own.
#include "toast/toast.hpp"

#include <climits>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>

#include "platform/text.hpp"
#include "toast/toast_layout.hpp"
#include "toast/toast_window.hpp"

namespace kronvel {

std::atomic<HWND> CURRENT_TOAST{nullptr};
std::once_flag TOAST_CLASS_ONCE;

namespace {

constexpr wchar_t kClassName[] = L"KronvelToast";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 15;

constexpr COLORREF kCard = RGB(27, 28, 38);
constexpr COLORREF kBorder = RGB(52, 54, 70);
constexpr COLORREF kBodyText = RGB(242, 243, 247);

COLORREF accent(ToastKind kind) {
  switch (kind) {
    case ToastKind::Success: return RGB(61, 220, 151);
    case ToastKind::Warning: return RGB(255, 181, 71);
    case ToastKind::Error: break;
  }
  return RGB(255, 92, 112);
}

HINSTANCE module_instance() { return GetModuleHandleW(nullptr); }

int text_len(const std::wstring& text) { return static_cast<int>(text.size()); }

// Measured and drawn alike. DT_EDITCONTROL: a word wider than the line breaks
// inside it, and a partly visible last line is never drawn.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// Selects a font for the lifetime of the holder, then puts the old one back.
class SelectFont {
 public:
  SelectFont(HDC dc, HFONT font) : dc_(dc), old_(SelectObject(dc, font)) {}
  SelectFont(const SelectFont&) = delete;
  SelectFont& operator=(const SelectFont&) = delete;
  ~SelectFont() { SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

struct Measured {
  TextExtent extent;
  std::size_t chars = 0;  // how much of the text the extent covers
};

Measured measure_prefix(HDC dc, const std::wstring& text, std::size_t chars, int wrap) {
  RECT rc{0, 0, wrap, 0};
  DrawTextW(dc, text.data(), static_cast<int>(chars), &rc, DT_CALCRECT | kTextFormat);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);  // DrawTextW steps lines by tmHeight (no DT_EXTERNALLEADING)
  return {{rc.right - rc.left, rc.bottom - rc.top, static_cast<int>(tm.tmHeight)}, chars};
}

// Lines past `room` are never shown, and DrawTextW's cost grows with the square
// of the text (seen under Wine). A prefix that runs two lines past the room has
// broken every shown line as the whole text would (each break is settled by
// text it holds), so a longer text is measured by doubling prefixes.
Measured measure(HDC dc, HFONT font, const std::wstring& text, int wrap, int room) {
  SelectFont selected(dc, font);
  for (std::size_t chars = 4096; chars < text.size(); chars *= 2) {
    Measured m = measure_prefix(dc, text, chars, wrap);
    if (m.extent.height - 2 * m.extent.line_height >= room) return m;
  }
  return measure_prefix(dc, text, text.size(), wrap);
}

void paint_card(HDC dc, const ToastData& d, const RECT& rc) {
  const float s = d.scale;
  auto R = [s](float len) { return scaled(s, len); };
  using namespace toast_len;
  {
    GdiObject<HBRUSH> card(CreateSolidBrush(kCard));
    FillRect(dc, &rc, card.get());
  }
  {
    GdiObject<HRGN> edge(CreateRoundRectRgn(0, 0, rc.right + 1, rc.bottom + 1, R(corner), R(corner)));
    GdiObject<HBRUSH> brush(CreateSolidBrush(kBorder));
    FrameRgn(dc, edge.get(), brush.get(), 1, 1);
  }
  {
    GdiObject<HRGN> bar(CreateRoundRectRgn(R(bar_left), R(top_margin), R(bar_right) + 1,
                                           rc.bottom - R(top_margin) + 1, R(bar_corner),
                                           R(bar_corner)));
    GdiObject<HBRUSH> brush(CreateSolidBrush(accent(d.kind)));
    FillRgn(dc, bar.get(), brush.get());
  }
  SetBkMode(dc, TRANSPARENT);
  SelectFont selected(dc, d.title_font.get());
  SetTextColor(dc, accent(d.kind));
  RECT title{R(text_left), R(top_margin), rc.right - R(right_margin),
             R(top_margin) + d.title_height};
  DrawTextW(dc, d.title.data(), text_len(d.title), &title, kTextFormat);
  SelectObject(dc, d.body_font.get());
  SetTextColor(dc, kBodyText);
  const int body_top = R(top_margin) + d.title_height + R(title_gap);
  RECT body{R(text_left), body_top, rc.right - R(right_margin), body_top + d.body_height};
  DrawTextW(dc, d.body.data(), text_len(d.body), &body, kTextFormat);
}

void fade_step(HWND window, const ToastData& d) {
  using namespace std::chrono;
  float t = duration<float, std::milli>(steady_clock::now() - d.created).count();
  float f = toast_fade(t);
  if (f <= 0) {
    DestroyWindow(window);
    return;
  }
  SetLayeredWindowAttributes(window, 0, toast_alpha(f), LWA_ALPHA);
}

ToastData* data_of(HWND window) {
  return reinterpret_cast<ToastData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

Font create_font(int height, int weight) {
  return Font(CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI"));
}

void register_toast_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = toast_wnd_proc;
  wc.hInstance = module_instance();
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // if it failed, the window creation fails
}

LRESULT CALLBACK toast_wnd_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      // The creation parameter points at the thread's holder; from here on
      // the window owns the data.
      auto* holder =
          static_cast<std::unique_ptr<ToastData>*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder->release()));
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (const ToastData* d = data_of(window)) {
        RECT rc;
        GetClientRect(window, &rc);
        paint_card(dc, *d, rc);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_TIMER:
      if (const ToastData* d = data_of(window)) fade_step(window, *d);
      return 0;
    case WM_DESTROY: {
      KillTimer(window, kTimerId);
      HWND self = window;
      CURRENT_TOAST.compare_exchange_strong(self, nullptr);  // a newer toast keeps its slot
      PostQuitMessage(0);
      return 0;
    }
    case WM_NCDESTROY:
      delete reinterpret_cast<ToastData*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
      break;
  }
  return DefWindowProcW(window, msg, wp, lp);
}

PointerPlace pointer_place() {
  POINT cursor{};
  GetCursorPos(&cursor);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& w = monitor.rcWork;
  return {{cursor.x, cursor.y}, {w.left, w.top, w.right, w.bottom}};
}

void toast_thread_main(std::wstring title, std::wstring body, ToastKind kind) {
  using namespace toast_len;
  // Laid out for the system DPI, so Windows scales it on monitors of another
  // DPI. Set first: the pointer and the work area are then read in the same
  // coordinates the window is placed in. If refused, it shows as the process is.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  HINSTANCE instance = module_instance();
  std::call_once(TOAST_CLASS_ONCE, register_toast_class);

  if (HWND previous = CURRENT_TOAST.exchange(nullptr)) PostMessageW(previous, WM_CLOSE, 0, 0);

  const float s = toast_scale(GetDpiForSystem());
  auto R = [s](float len) { return scaled(s, len); };

  auto data = std::make_unique<ToastData>();
  data->title_font = create_font(R(title_font), 600);
  data->body_font = kind == ToastKind::Success ? create_font(R(success_font), 700)
                                               : create_font(R(body_font), 400);

  // Read first: the body is measured only as far as the work area can show it.
  const PointerPlace place = pointer_place();
  TextExtent title_size;
  Measured body_size;
  {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    title_size = measure(dc, data->title_font.get(), title, R(wrap_width), INT_MAX).extent;
    body_size = measure(dc, data->body_font.get(), body, R(wrap_width),
                        toast_body_room(s, title_size.height, place.work));
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }

  ToastFrame frame = toast_frame(s, title_size, body_size.extent, place.pointer, place.work);

  body.resize(body_size.chars);
  data->title = std::move(title);
  data->body = std::move(body);
  data->scale = s;
  data->title_height = title_size.height;
  data->body_height = frame.body_height;
  data->kind = kind;
  data->created = std::chrono::steady_clock::now();

  // Until WM_NCCREATE takes it, `data` still owns the record (and the fonts).
  HWND window = CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE,
      kClassName, nullptr, WS_POPUP, frame.x, frame.y, frame.width, frame.height, nullptr,
      nullptr, instance, &data);
  if (!window) return;

  // Once set, the region belongs to the window; only a refused one is ours to delete.
  HRGN shape = CreateRoundRectRgn(0, 0, frame.width + 1, frame.height + 1, R(corner), R(corner));
  if (!SetWindowRgn(window, shape, FALSE)) DeleteObject(shape);
  SetLayeredWindowAttributes(window, 0, 0, LWA_ALPHA);
  CURRENT_TOAST.store(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  SetTimer(window, kTimerId, kTimerMs, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void show_toast(ToastKind kind, std::string title, std::string text) {
  // Called from workers: a thread that cannot start costs this toast only,
  // never the worker or the process.
  try {
    std::thread(toast_thread_main, widen(title), widen(text), kind).detach();
  } catch (const std::exception&) {
  }
}

}  // namespace kronvel
