#include "platform/toolkit.hpp"

#include <d3d11.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "platform/input_rules.hpp"
#include "platform/text.hpp"
#include "platform/win_icon.hpp"
#include "platform/window_placement.hpp"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND, UINT, WPARAM, LPARAM);

namespace kronvel::toolkit {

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

}  // namespace

// The window, the device and the loop. One per process.
struct Shell {
  HWND hwnd = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* device_context = nullptr;
  IDXGISwapChain* swap_chain = nullptr;
  ID3D11RenderTargetView* render_target = nullptr;
  ID3D11BlendState* premultiplied_blend = nullptr;
  ID3D11SamplerState* clamp_sampler = nullptr;  // ours clamp at the edges; Dear ImGui wraps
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
  bool device_objects = false;  // made on the current device (create_device_objects)
  bool occluded = false;        // the last Present found the window's content unseen
  int losses_in_a_row = 0;      // lost devices with no frame shown in between
  std::optional<std::string> failure;  // no device could be made again: the run's error
  bool updating = false;        // the application's update is running
  bool session_ended = false;
  std::chrono::steady_clock::time_point last_frame{};

  static Shell* current;

  bool create_device();
  void cleanup_device();
  void create_device_objects();
  void invalidate_device_objects();
  HRESULT create_render_target();
  void cleanup_render_target();
  bool device_lost(HRESULT hr) const;
  void recover_device();
  void resize_buffers();
  void render(ImDrawData* draw_data);
  void pace_unseen_frames();
  void end_session();
  bool frame();
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  static std::expected<void, std::string> run(const WindowOptions&, const Creator&);
};
Shell* Shell::current = nullptr;

// The device, its swap chain on the window and the render target; what is
// drawn with comes in create_device_objects.
bool Shell::create_device() {
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferCount = 2;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.BufferDesc.RefreshRate.Numerator = 60;
  sd.BufferDesc.RefreshRate.Denominator = 1;
  sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sd.OutputWindow = hwnd;
  sd.SampleDesc.Count = 1;
  sd.Windowed = TRUE;
  sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL level{};
  HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                             levels, 2, D3D11_SDK_VERSION, &sd, &swap_chain,
                                             &device, &level, &device_context);
  if (FAILED(hr))  // no GPU driver: the software rasterizer still draws the window
    hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2,
                                       D3D11_SDK_VERSION, &sd, &swap_chain, &device, &level,
                                       &device_context);
  if (FAILED(hr)) return false;
  create_render_target();
  return true;
}

// Everything made on the device, in one place: Dear ImGui's renderer (its
// font texture follows in its next frame), our blend and sampler, and the
// application's textures.
void Shell::create_device_objects() {
  ImGui_ImplDX11_Init(device, device_context);
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0].BlendEnable = TRUE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  device->CreateBlendState(&blend, &premultiplied_blend);
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  device->CreateSamplerState(&sampler, &clamp_sampler);
  ctx->device_ = device;
  ctx->upload_textures();
  device_objects = true;
}

// And released in one, before the device goes.
void Shell::invalidate_device_objects() {
  if (!device_objects) return;
  device_objects = false;
  if (device_context != nullptr) device_context->ClearState();
  ctx->release_textures();
  ctx->device_ = nullptr;
  if (premultiplied_blend != nullptr) premultiplied_blend->Release();
  if (clamp_sampler != nullptr) clamp_sampler->Release();
  premultiplied_blend = nullptr;
  clamp_sampler = nullptr;
  ImGui_ImplDX11_Shutdown();
}

HRESULT Shell::create_render_target() {
  ID3D11Texture2D* back_buffer = nullptr;
  HRESULT hr = swap_chain->GetBuffer(0, IID_PPV_ARGS(&back_buffer));
  if (SUCCEEDED(hr)) {
    hr = device->CreateRenderTargetView(back_buffer, nullptr, &render_target);
    back_buffer->Release();
  }
  if (FAILED(hr)) render_target = nullptr;
  return hr;
}

void Shell::cleanup_render_target() {
  if (render_target != nullptr) render_target->Release();
  render_target = nullptr;
}

void Shell::cleanup_device() {
  invalidate_device_objects();
  cleanup_render_target();
  if (swap_chain != nullptr) swap_chain->Release();
  if (device_context != nullptr) device_context->Release();
  if (device != nullptr) device->Release();
  swap_chain = nullptr;
  device_context = nullptr;
  device = nullptr;
}

// Windows removes or resets a device on a driver update, a GPU reset, a
// switch between GPUs and an adapter's removal.
bool Shell::device_lost(HRESULT hr) const {
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) return true;
  return FAILED(hr) && device != nullptr && FAILED(device->GetDeviceRemovedReason());
}

// Everything goes with the lost device and is made again on a new one; when
// none can be had (or each is lost before it shows a frame), the run ends with
// an error.
void Shell::recover_device() {
  constexpr int MAX_LOSSES_IN_A_ROW = 3;
  cleanup_device();
  occluded = false;
  if (++losses_in_a_row > MAX_LOSSES_IN_A_ROW || !create_device()) {
    cleanup_device();
    failure = "Direct3D 11 недоступен";
    PostQuitMessage(0);
    return;
  }
  create_device_objects();
  frames_wanted = std::max(frames_wanted, 1);
}

void Shell::resize_buffers() {
  cleanup_render_target();
  HRESULT hr = swap_chain->ResizeBuffers(0, resize_width, resize_height, DXGI_FORMAT_UNKNOWN, 0);
  resize_width = resize_height = 0;
  if (SUCCEEDED(hr)) hr = create_render_target();
  if (device_lost(hr)) recover_device();  // the new swap chain takes the window's size
}

// Draws the frame and shows it. While the window is occluded nothing is drawn
// and a test present tells when it shows again; never through a missing view.
void Shell::render(ImDrawData* draw_data) {
  if (occluded) {
    HRESULT hr = swap_chain->Present(0, DXGI_PRESENT_TEST);
    if (hr == DXGI_STATUS_OCCLUDED) {
      // Nothing tells a shown window that it is seen again (after the lock
      // screen, say): it keeps testing at the monitor's pace to show what it
      // missed. Showing or restoring a window brings frames of its own.
      if (IsWindowVisible(hwnd) && !IsIconic(hwnd)) frames_wanted = std::max(frames_wanted, 1);
      return;
    }
    if (device_lost(hr)) return recover_device();
    occluded = false;
  }
  if (render_target == nullptr) {
    HRESULT hr = create_render_target();
    if (device_lost(hr)) return recover_device();
    if (FAILED(hr)) return;
  }
  const float clear[4] = {0, 0, 0, 1};
  device_context->OMSetRenderTargets(1, &render_target, nullptr);
  device_context->ClearRenderTargetView(render_target, clear);
  ImGui_ImplDX11_RenderDrawData(draw_data);
  HRESULT hr = swap_chain->Present(1, 0);
  if (device_lost(hr)) return recover_device();
  occluded = hr == DXGI_STATUS_OCCLUDED;
  losses_in_a_row = 0;
}

// Present waits for the monitor only while the window shows: hidden,
// minimised or occluded, an animation would spin a core. Such a window gets
// frames at the monitor's rate, and the application still updates.
void Shell::pace_unseen_frames() {
  using clock = std::chrono::steady_clock;
  if (occluded || !IsWindowVisible(hwnd) || IsIconic(hwnd)) {
    int hz = 60;  // 0 and 1 stand for the hardware's default
    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof monitor;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor) &&
        EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
      hz = static_cast<int>(mode.dmDisplayFrequency);
    const auto next = last_frame + std::chrono::microseconds(1'000'000 / hz);
    if (auto now = clock::now(); now < next)
      Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
  }
  last_frame = clock::now();
}

// Windows may end the process at any moment after WM_ENDSESSION returns: the
// application's exit steps run now (its tray icon goes with it), and the loop
// ends after. Inside its own update they wait for the end of the frame.
void Shell::end_session() {
  session_ended = true;
  if (app && !updating) {
    app->on_exit();
    app.reset();
  }
  PostQuitMessage(0);
}

// True when this frame's close went through: the loop ends.
bool Shell::frame() {
  if (!app || failure || session_ended) return true;
  pace_unseen_frames();
  if (resize_width != 0 && resize_height != 0) resize_buffers();
  if (failure) return true;
  if (ctx->fonts_dirty_) {
    ImGui_ImplDX11_InvalidateDeviceObjects();
    ctx->fonts_dirty_ = false;
  }
  ImGui_ImplDX11_NewFrame();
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
  updating = true;
  app->update(*ctx);
  updating = false;
  if (input_rules::after_update()) frames_wanted = std::max(frames_wanted, 1);
  bool closing = ctx->close_requested_ && !ctx->close_cancelled_;
  ctx->close_requested_ = false;

  ImGui::Render();
  // Another frame until the layout stops moving, but never an endless run of
  // them: a layout that flips between two states has no settled picture.
  constexpr int MAX_SETTLING_FRAMES = 8;
  if (!layout_settled() && settling_frames < MAX_SETTLING_FRAMES) {
    ++settling_frames;
    frames_wanted = std::max(frames_wanted, 1);
  } else {
    settling_frames = 0;
  }
  ImDrawData* draw_data = ImGui::GetDrawData();
  if (scale != 1.0f) {
    for (int n = 0; n < draw_data->CmdListsCount; ++n)
      for (ImDrawVert& v : draw_data->CmdLists[n]->VtxBuffer) v.pos = ImVec2(v.pos.x * scale, v.pos.y * scale);
    draw_data->ScaleClipRects(ImVec2(scale, scale));
    draw_data->DisplaySize = ImVec2(draw_data->DisplaySize.x * scale, draw_data->DisplaySize.y * scale);
  }
  render(draw_data);
  return closing;
}

LRESULT CALLBACK Shell::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Shell* shell = current;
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

void set_texture_state(const ImDrawList*, const ImDrawCmd*) {
  Shell* shell = Shell::current;
  if (shell == nullptr || shell->premultiplied_blend == nullptr) return;
  const float factor[4] = {0, 0, 0, 0};
  shell->device_context->OMSetBlendState(shell->premultiplied_blend, factor, 0xffffffff);
  if (shell->clamp_sampler != nullptr)
    shell->device_context->PSSetSamplers(0, 1, &shell->clamp_sampler);
}

}  // namespace

void add_premultiplied_image(ImDrawList* draw_list, const Texture& texture, ImVec2 p_min,
                             ImVec2 p_max) {
  if (texture.id() == nullptr) return;  // no device holds it (its upload failed)
  draw_list->AddCallback(set_texture_state, nullptr);
  draw_list->AddImage(texture.id(), p_min, p_max);
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

namespace {

constexpr DWORD CURSOR_BLINK_STEP_MS = 100;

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
  int x = options.x, y = options.y;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) {
    if (options.has_position) {
      outer = fit_to_work_area(outer, shell.min_outer, mi.rcWork);
    } else {
      const RECT r = centred_first_window(mi.rcMonitor, mi.rcWork, outer, shell.min_outer);
      x = r.left;
      y = r.top;
      outer = SIZE{r.right - r.left, r.bottom - r.top};
    }
  }
  Shell::current = &shell;
  shell.hwnd = CreateWindowExW(0, wc.lpszClassName, options.title.c_str(), style, x, y, outer.cx,
                               outer.cy, nullptr, nullptr, instance, nullptr);
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    shell.cleanup_device();
    if (shell.hwnd != nullptr) DestroyWindow(shell.hwnd);
    Shell::current = nullptr;
    UnregisterClassW(wc.lpszClassName, instance);
    if (icon != nullptr) DestroyIcon(icon);
    return std::unexpected(std::move(text));
  };
  if (shell.hwnd == nullptr) return fail("не удалось создать окно: " + os_error_text(GetLastError()));
  if (!shell.create_device()) return fail("Direct3D 11 недоступен");

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // window layout is not remembered
  ImGui_ImplWin32_Init(shell.hwnd);
  shell.create_device_objects();
  shell.ctx->window_.store(shell.hwnd);

  ShowWindow(shell.hwnd, SW_SHOWNORMAL);
  UpdateWindow(shell.hwnd);

  shell.app = creator(shell.ctx);
  shell.frames_wanted = 2;

  // The loop sleeps in GetMessage until input or a repaint request arrives.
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
  bool running = true;
  while (running) {
    MSG msg;
    bool frame_first = false;
    if (shell.frames_wanted == 0 && ImGui::GetIO().WantTextInput) {
      // A focused text field blinks its cursor: the one animation that needs
      // frames without input.
      if (MsgWaitForMultipleObjectsEx(0, nullptr, CURSOR_BLINK_STEP_MS, QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT)
        shell.frames_wanted = 1;
    } else if (shell.frames_wanted == 0) {
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
      frame_first = dispatch(msg);
    }
    while (!frame_first && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        running = false;
        break;
      }
      frame_first = dispatch(msg);
    }
    if (!running || !IsWindow(shell.hwnd)) break;
    if (shell.ctx->close_sent_) {
      shell.ctx->close_sent_ = false;
      shell.close_pending = true;
      shell.frames_wanted = std::max(shell.frames_wanted, 1);
    }
    if (shell.frames_wanted > 0) {
      --shell.frames_wanted;
      if (shell.frame()) break;
    }
  }

  // The application lets go of what it gave the window (its property, the
  // handlers, the hotkey) while the window still exists, and of its textures
  // while the device does; only then they go.
  if (shell.app) shell.app->on_exit();
  shell.app.reset();
  shell.ctx->window_.store(nullptr);
  shell.cleanup_device();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
  shell.exiting = true;
  if (IsWindow(shell.hwnd)) DestroyWindow(shell.hwnd);
  Shell::current = nullptr;
  UnregisterClassW(wc.lpszClassName, instance);
  if (icon != nullptr) DestroyIcon(icon);
  if (shell.failure) return std::unexpected(std::move(*shell.failure));
  return {};
}

std::expected<void, std::string> run(const WindowOptions& options, const Creator& creator) {
  return Shell::run(options, creator);
}

}  // namespace kronvel::toolkit
