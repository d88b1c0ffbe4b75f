// The window's Direct3D 11 side: the device, its swap chain, the render
// target and everything made on them, which go and come back together when
// Windows takes the device away; and whether a frame can be seen at all.
#pragma once
#include <windows.h>

#include <imgui.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/toolkit.hpp"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct IDXGISwapChain;
struct ID3D11RenderTargetView;
struct ID3D11BlendState;
struct ID3D11SamplerState;

namespace kronvel::toolkit {

// How long a run goes on without a working device before it ends with an
// error; tests shorten it.
inline Clock::duration g_outage_limit = std::chrono::seconds(30);

// Hidden or minimised: nothing of the window can be seen, and Present would
// neither show a frame nor wait for the monitor.
inline bool window_unseen(HWND window) { return !IsWindowVisible(window) || IsIconic(window); }

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() { destroy(); }

  // A device with its swap chain on the window (the software rasterizer when
  // there is no GPU driver), Dear ImGui's renderer, our blend and sampler and
  // the context's textures. False when Windows gives no device.
  bool create(HWND window, Context& ctx);
  // Everything made on the device, then the device. Safe to repeat.
  void destroy();

  // A frame drawn now could be seen: there is a device, and the window is
  // not shown behind something that hides it all (the lock screen).
  bool can_draw() const { return device_ != nullptr && !occluded_; }
  // When a look is due without a message: a new device to try, or whether
  // an occluded window can be seen again.
  std::optional<Clock::time_point> next_check() const;
  // Does what is due by then; true when a frame should follow (a new
  // device, or the window is seen again).
  bool check(Clock::time_point now);
  // The lock screen has gone or the session's screen is back: look at once.
  void look_again() { check_at_ = Clock::now(); }
  // No device could be had again: the run ends with this.
  const std::optional<std::string>& failure() const { return failure_; }

  // Before Dear ImGui's frame; fonts that changed get a new atlas texture.
  void new_frame(bool fonts_changed);
  // The back buffers follow the window's client size. False when the device
  // went with them: no frame now.
  bool resize(UINT width, UINT height);
  // Draws the frame and shows it at the monitor's next refresh. False when
  // nothing was shown, so nothing waited for the monitor either.
  bool render(ImDrawData* draw_data);

 private:
  enum class Result { Shown, Occluded, DeviceLost, NotDrawn };
  bool make_device();
  HRESULT create_render_target();
  Result judge(HRESULT hr) const;
  void device_lost();
  void plan_retry(Clock::time_point now);

  HWND window_ = nullptr;
  Context* ctx_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* device_context_ = nullptr;
  IDXGISwapChain* swap_chain_ = nullptr;
  ID3D11RenderTargetView* render_target_ = nullptr;
  ID3D11BlendState* premultiplied_blend_ = nullptr;
  ID3D11SamplerState* clamp_sampler_ = nullptr;  // ours clamp at the edges; Dear ImGui wraps

  bool occluded_ = false;
  Clock::time_point check_at_{};
  std::optional<Clock::time_point> outage_since_;  // the device was lost and none has worked since
  Clock::time_point retry_at_{};
  Clock::duration retry_wait_{};
  std::optional<std::string> failure_;
};

}  // namespace kronvel::toolkit
