#include "platform/renderer.hpp"

#include <d3d11.h>
#include <imgui_impl_dx11.h>

#include <algorithm>

#include "platform/toolkit.hpp"

namespace kronvel::toolkit {

namespace {

using namespace std::chrono_literals;

// A shown window that nobody can see (the lock screen, a disconnected remote
// session) draws nothing; a test present this often tells when it can be seen.
constexpr auto VISIBILITY_CHECK_STEP = 250ms;
// A lost device is made again at once, then after waits that grow to the
// longest: a driver update can refuse a new one for some seconds. The run
// ends when no device has worked for the outage limit.
constexpr auto FIRST_RETRY_WAIT = 250ms;
constexpr auto LONGEST_RETRY_WAIT = 4s;

template <typename T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// What our textures draw with: the current device's, all null while none is.
struct TextureState {
  ID3D11DeviceContext* device_context = nullptr;
  ID3D11BlendState* blend = nullptr;
  ID3D11SamplerState* sampler = nullptr;
};
TextureState g_texture_state;

// The atlas's pixels on the CPU are read by nothing once the device has
// them: a new device or a new build makes them again.
void release_font_pixels() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (atlas.TexID != nullptr) atlas.ClearTexData();
}

void set_texture_state(const ImDrawList*, const ImDrawCmd*) {
  const TextureState& s = g_texture_state;
  if (s.device_context == nullptr || s.blend == nullptr) return;
  const float factor[4] = {0, 0, 0, 0};
  s.device_context->OMSetBlendState(s.blend, factor, 0xffffffff);
  if (s.sampler != nullptr) s.device_context->PSSetSamplers(0, 1, &s.sampler);
}

}  // namespace

void add_premultiplied_image(ImDrawList* draw_list, const Texture& texture, ImVec2 p_min,
                             ImVec2 p_max) {
  if (texture.id() == nullptr) return;  // no device holds it (its upload failed)
  draw_list->AddCallback(set_texture_state, nullptr);
  draw_list->AddImage(texture.id(), p_min, p_max);
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

bool Renderer::create(HWND window, Context& ctx) {
  window_ = window;
  ctx_ = &ctx;
  return make_device();
}

bool Renderer::make_device() {
  DXGI_SWAP_CHAIN_DESC sd{};
  sd.BufferCount = 2;
  sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.BufferDesc.RefreshRate.Numerator = 60;
  sd.BufferDesc.RefreshRate.Denominator = 1;
  sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sd.OutputWindow = window_;
  sd.SampleDesc.Count = 1;
  sd.Windowed = TRUE;
  sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL level{};
  ID3D11Device* device = nullptr;
  HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                                             D3D11_SDK_VERSION, &sd, &swap_chain_, &device, &level,
                                             &device_context_);
  if (FAILED(hr))  // no GPU driver: the software rasterizer still draws the window
    hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 2,
                                       D3D11_SDK_VERSION, &sd, &swap_chain_, &device, &level,
                                       &device_context_);
  if (FAILED(hr)) {
    release(swap_chain_);
    release(device_context_);
    release(device);
    return false;
  }
  device_ = device;
  create_render_target();

  // Everything made on the device, in one place: Dear ImGui's renderer (its
  // font texture follows in its next frame), our blend and sampler, and the
  // application's textures.
  ImGui_ImplDX11_Init(device_, device_context_);
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0].BlendEnable = TRUE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  device_->CreateBlendState(&blend, &premultiplied_blend_);
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  device_->CreateSamplerState(&sampler, &clamp_sampler_);
  g_texture_state = {device_context_, premultiplied_blend_, clamp_sampler_};
  ctx_->device_ = device_;
  ctx_->upload_textures();
  return true;
}

// And released in one, before the device goes.
void Renderer::destroy() {
  if (device_ != nullptr) {
    device_context_->ClearState();
    ctx_->release_textures();
    ctx_->device_ = nullptr;
    g_texture_state = {};
    release(premultiplied_blend_);
    release(clamp_sampler_);
    ImGui_ImplDX11_Shutdown();
  }
  release(render_target_);
  release(swap_chain_);
  release(device_context_);
  release(device_);
}

HRESULT Renderer::create_render_target() {
  ID3D11Texture2D* back_buffer = nullptr;
  HRESULT hr = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back_buffer));
  if (SUCCEEDED(hr)) {
    hr = device_->CreateRenderTargetView(back_buffer, nullptr, &render_target_);
    back_buffer->Release();
  }
  if (FAILED(hr)) render_target_ = nullptr;
  return hr;
}

// Windows removes or resets a device on a driver update, a GPU reset, a
// switch between GPUs and an adapter's removal.
Renderer::Result Renderer::judge(HRESULT hr) const {
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) return Result::DeviceLost;
  if (FAILED(hr) && FAILED(device_->GetDeviceRemovedReason())) return Result::DeviceLost;
  if (hr == DXGI_STATUS_OCCLUDED) return Result::Occluded;
  return SUCCEEDED(hr) ? Result::Shown : Result::NotDrawn;
}

// Everything goes with the lost device; one try at a new one per wait.
void Renderer::device_lost() {
  destroy();
  occluded_ = false;
  const auto now = Clock::now();
  if (outage_since_) {  // lost again before it worked: the same outage goes on
    plan_retry(now);
    return;
  }
  outage_since_ = now;
  retry_at_ = now;
  retry_wait_ = FIRST_RETRY_WAIT;
}

void Renderer::plan_retry(Clock::time_point now) {
  if (now - *outage_since_ >= g_outage_limit) {
    failure_ = "Direct3D 11 недоступен";
    return;
  }
  retry_at_ = now + retry_wait_;
  retry_wait_ = std::min<Clock::duration>(retry_wait_ * 2, LONGEST_RETRY_WAIT);
}

std::optional<Clock::time_point> Renderer::next_check() const {
  if (device_ == nullptr) {
    if (failure_ || !outage_since_) return std::nullopt;
    return retry_at_;
  }
  if (occluded_) return check_at_;
  return std::nullopt;
}

bool Renderer::check(Clock::time_point now) {
  if (device_ == nullptr) {
    if (failure_ || !outage_since_ || now < retry_at_) return false;
    if (make_device()) return true;  // the new swap chain has the window's size
    plan_retry(Clock::now());
    return false;
  }
  if (!occluded_ || now < check_at_) return false;
  if (window_unseen(window_)) {  // hidden or minimised meanwhile: showing it brings frames
    occluded_ = false;
    return false;
  }
  // A test present shows nothing; it only tells whether a frame would be seen.
  switch (judge(swap_chain_->Present(0, DXGI_PRESENT_TEST))) {
    case Result::Occluded:
      outage_since_.reset();
      check_at_ = now + VISIBILITY_CHECK_STEP;
      return false;
    case Result::DeviceLost:
      device_lost();
      return false;
    default:  // seen again: it shows what it missed
      outage_since_.reset();
      occluded_ = false;
      return true;
  }
}

void Context::ensure_font_pixels() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr) return;
  if (font_builder_) font_builder_();
  else atlas.Build();
}

void Context::upload_fonts() {
  if (device_ == nullptr) return;
  ImGui_ImplDX11_InvalidateDeviceObjects();
  ImGui_ImplDX11_CreateDeviceObjects();
  release_font_pixels();
}

void Renderer::new_frame(bool fonts_changed) {
  if (fonts_changed) ImGui_ImplDX11_InvalidateDeviceObjects();
  // A device without the atlas (a new one, or after a change) takes it in
  // the backend's frame; Dear ImGui's own build there would drop what the
  // application added after its build.
  if (ImGui::GetIO().Fonts->TexID == nullptr) ctx_->ensure_font_pixels();
  ImGui_ImplDX11_NewFrame();
  release_font_pixels();
}

bool Renderer::resize(UINT width, UINT height) {
  if (device_ == nullptr) return false;
  release(render_target_);
  HRESULT hr = swap_chain_->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
  if (SUCCEEDED(hr)) hr = create_render_target();
  if (judge(hr) != Result::DeviceLost) return true;
  device_lost();
  return false;
}

// Never through a missing view: one is made again first, or nothing is drawn.
bool Renderer::render(ImDrawData* draw_data) {
  if (device_ == nullptr) return false;
  Result result = Result::Shown;
  if (render_target_ == nullptr) result = judge(create_render_target());
  if (result == Result::Shown) {
    const float clear[4] = {0, 0, 0, 1};
    device_context_->OMSetRenderTargets(1, &render_target_, nullptr);
    device_context_->ClearRenderTargetView(render_target_, clear);
    ImGui_ImplDX11_RenderDrawData(draw_data);
    result = judge(swap_chain_->Present(1, 0));
  }
  switch (result) {
    case Result::Shown:
      outage_since_.reset();  // a device that presents works, seen or not
      return true;
    case Result::Occluded:
      outage_since_.reset();
      // A window off every screen (a hidden start's) waits for nothing.
      if (!window_unseen(window_) && MonitorFromWindow(window_, MONITOR_DEFAULTTONULL) != nullptr) {
        occluded_ = true;
        check_at_ = Clock::now() + VISIBILITY_CHECK_STEP;
      }
      break;
    case Result::DeviceLost:
      device_lost();
      break;
    case Result::NotDrawn:
      break;
  }
  return false;
}

}  // namespace kronvel::toolkit
