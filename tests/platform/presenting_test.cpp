// The window over a long run: a graphics device that Windows takes away, a
// window nobody can see, and an animation in a window nobody sees.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/renderer.hpp"
#include "platform/toolkit.hpp"
#include "support/import_hook.hpp"
#include "support/wait.hpp"
#include "support/watchdog.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"
#include "ui/widgets.hpp"

namespace kronvel {
namespace {

// --- A swap chain that reports a lost device when told to ---

// Swaps one method in the table of a COM class (every object of it) while it lives.
class MethodHook {
 public:
  MethodHook(void* object, int index, void* replacement)
      : slot_(*reinterpret_cast<void***>(object) + index), original_(*slot_) {
    write(replacement);
  }
  ~MethodHook() { write(original_); }
  MethodHook(const MethodHook&) = delete;
  MethodHook& operator=(const MethodHook&) = delete;
  void* original() const { return original_; }

 private:
  void write(void* value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  void** slot_;
  void* original_;
};

// Places in IDXGISwapChain's table: IUnknown (3), IDXGIObject (4),
// IDXGIDeviceSubObject (1), then Present, GetBuffer, SetFullscreenState,
// GetFullscreenState, GetDesc, ResizeBuffers.
constexpr int PRESENT_INDEX = 8;
constexpr int RESIZE_BUFFERS_INDEX = 13;

using CreateFn = decltype(&D3D11CreateDeviceAndSwapChain);
using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT);
using ResizeFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT);

struct Gpu {
  int devices_allowed = 1000;
  std::vector<ID3D11Device*> devices;  // every device made, held so none is mistaken for another
  std::atomic<HRESULT> next_present{S_OK};   // one Present gives this instead of presenting
  std::atomic<HRESULT> every_present{S_OK};  // every Present from now on likewise
  HRESULT next_resize = S_OK;                // one ResizeBuffers likewise
  std::atomic<bool> occluded{false};         // every Present finds nothing of the window seen
  std::atomic<int> presents{0};              // frames shown
  std::atomic<int> test_presents{0};         // looks at whether a frame would be seen
  std::atomic<ULONGLONG> refuse_until{0};  // no new device before this tick
  std::vector<ULONGLONG> refused;      // when a device was asked for and refused
  std::unique_ptr<MethodHook> present, resize;
  // The last presented frame, read back from its swap chain.
  std::vector<std::uint8_t> pixels;
  UINT width = 0, height = 0;
  ID3D11Device* drawn_by = nullptr;
};
Gpu* g_gpu = nullptr;
const auto g_create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(
    GetProcAddress(LoadLibraryW(L"d3d11.dll"), "D3D11CreateDeviceAndSwapChain")));

void read_back(IDXGISwapChain* chain) {
  ID3D11Texture2D* back = nullptr;
  if (FAILED(chain->GetBuffer(0, IID_PPV_ARGS(&back)))) return;
  ID3D11Device* device = nullptr;
  back->GetDevice(&device);
  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  D3D11_TEXTURE2D_DESC desc{};
  back->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging))) {
    context->CopyResource(staging, back);
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
      g_gpu->width = desc.Width;
      g_gpu->height = desc.Height;
      g_gpu->pixels.resize(std::size_t(desc.Width) * desc.Height * 4);
      for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&g_gpu->pixels[std::size_t(y) * desc.Width * 4],
                    static_cast<const std::uint8_t*>(mapped.pData) + std::size_t(y) * mapped.RowPitch,
                    std::size_t(desc.Width) * 4);
      context->Unmap(staging, 0);
      g_gpu->drawn_by = device;
    }
    staging->Release();
  }
  context->Release();
  device->Release();
  back->Release();
}

HRESULT STDMETHODCALLTYPE present(IDXGISwapChain* chain, UINT interval, UINT flags) {
  if ((flags & DXGI_PRESENT_TEST) != 0) ++g_gpu->test_presents;
  if (HRESULT fault = g_gpu->next_present.exchange(S_OK); fault != S_OK) return fault;
  if (HRESULT fault = g_gpu->every_present.load(); fault != S_OK) return fault;
  if (g_gpu->occluded) return DXGI_STATUS_OCCLUDED;
  if ((flags & DXGI_PRESENT_TEST) == 0) {
    read_back(chain);
    ++g_gpu->presents;
  }
  return reinterpret_cast<PresentFn>(g_gpu->present->original())(chain, interval, flags);
}

HRESULT STDMETHODCALLTYPE resize_buffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height,
                                         DXGI_FORMAT format, UINT flags) {
  if (HRESULT fault = std::exchange(g_gpu->next_resize, S_OK); fault != S_OK) return fault;
  return reinterpret_cast<ResizeFn>(g_gpu->resize->original())(chain, count, width, height, format, flags);
}

HRESULT WINAPI create_device(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE software, UINT flags,
                             const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk,
                             const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain,
                             ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                             ID3D11DeviceContext** context) {
  if (static_cast<int>(g_gpu->devices.size()) >= g_gpu->devices_allowed) return DXGI_ERROR_UNSUPPORTED;
  if (const ULONGLONG now = GetTickCount64(); now < g_gpu->refuse_until) {
    if (type == D3D_DRIVER_TYPE_HARDWARE) g_gpu->refused.push_back(now);  // one ask: hardware, then WARP
    return DXGI_ERROR_UNSUPPORTED;
  }
  HRESULT hr = g_create(adapter, type, software, flags, levels, level_count, sdk, desc, chain, device,
                        level, context);
  if (FAILED(hr)) return hr;
  (*device)->AddRef();
  g_gpu->devices.push_back(*device);
  if (!g_gpu->present) {
    g_gpu->present = std::make_unique<MethodHook>(*chain, PRESENT_INDEX, reinterpret_cast<void*>(present));
    g_gpu->resize =
        std::make_unique<MethodHook>(*chain, RESIZE_BUFFERS_INDEX, reinterpret_cast<void*>(resize_buffers));
  }
  return hr;
}

// The D3D11 hooks for one test; every device made is let go at its end.
struct FakeGpu : Gpu {
  test::ImportHook hook{"D3D11CreateDeviceAndSwapChain", reinterpret_cast<void*>(create_device)};
  FakeGpu() { g_gpu = this; }
  ~FakeGpu() {
    present.reset();
    resize.reset();
    for (ID3D11Device* d : devices) d->Release();
    g_gpu = nullptr;
  }
};

// A shorter outage limit for one test.
struct OutageLimit {
  toolkit::Clock::duration saved = toolkit::g_outage_limit;
  explicit OutageLimit(toolkit::Clock::duration limit) { toolkit::g_outage_limit = limit; }
  ~OutageLimit() { toolkit::g_outage_limit = saved; }
};

// The processor time a thread has used, in seconds.
double cpu_seconds(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
  auto seconds = [](FILETIME t) { return (ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart) / 1e7; };
  return seconds(kernel) + seconds(user);
}

// The thread that runs the loop, seen from a watcher.
struct UiThread {
  HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
  ~UiThread() { CloseHandle(handle); }
};

using Seconds = std::chrono::duration<double>;
double since(std::chrono::steady_clock::time_point start) {
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

using test::wait_for;

ID3D11Device* device_of(void* view) {
  if (view == nullptr) return nullptr;
  ID3D11Device* device = nullptr;
  static_cast<ID3D11ShaderResourceView*>(view)->GetDevice(&device);
  device->Release();  // the view holds it
  return device;
}

// What the application saw in its last frame.
struct Seen {
  int frames = 0;
  ID3D11Device* logo_device = nullptr;
  ID3D11Device* font_device = nullptr;
  float pixels_per_point = 1;
  bool exited = false;
  // With the program's fonts:
  bool font_pixels_kept = false;  // in some frame the atlas's pixels stayed on the CPU after the upload
  bool bullet = false;            // the password font's '*' draws U+2022
  bool noted_glyph = false;       // a character noted by a text is in its font
  std::vector<std::uint8_t> before;  // the last frame shown before the fault, and its size
  UINT before_width = 0, before_height = 0;
};

enum class Fault { Present, EveryPresent, ResizeBuffers };

// Draws a red logo and a line of white text; in its third frame the swap
// chain reports a lost device. With the program's fonts it also draws a
// label whose letters are built in as it needs them and a masked password,
// and with a DPI it is moved to a monitor of that DPI first: the fault comes
// in its second frame there.
class DrawingApp : public toolkit::Application {
 public:
  DrawingApp(const toolkit::ContextRef& ctx, Fault fault, HRESULT result, Seen* seen, DWORD refuse_ms = 0,
             bool program_fonts = false, UINT dpi = 0)
      : fault_(fault), result_(result), seen_(seen), refuse_ms_(refuse_ms), program_fonts_(program_fonts),
        dpi_(dpi) {
    std::vector<std::uint8_t> red(8 * 8 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    logo_ = ctx->load_texture("logo", 8, 8, red);
    if (program_fonts_) setup_fonts_and_style(*ctx);
  }
  ~DrawingApp() override {
    if (dpi_sender_.joinable()) dpi_sender_.join();
  }
  void update(toolkit::Context& ctx) override {
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    toolkit::add_premultiplied_image(draw, logo_, ImVec2(10, 10), ImVec2(42, 42));
    draw->AddText(ImVec2(10, 60), IM_COL32_WHITE, "Kronvel Kronvel Kronvel");
    if (program_fonts_) draw_fonts(ctx);
    seen_->logo_device = device_of(logo_.id());
    seen_->font_device = device_of(ImGui::GetIO().Fonts->TexID);
    seen_->pixels_per_point = ctx.pixels_per_point();
    ++seen_->frames;
    if (dpi_ != 0 && seen_->frames == 2) move_to_dpi(ctx.window());
    if (dpi_ != 0 ? ctx.pixels_per_point() == dpi_ / 96.0f && ++frames_at_dpi_ == 2 : seen_->frames == 3) {
      fault_frame_ = seen_->frames;
      seen_->before = g_gpu->pixels;  // the frame before this one
      seen_->before_width = g_gpu->width;
      seen_->before_height = g_gpu->height;
      if (refuse_ms_ != 0) g_gpu->refuse_until = GetTickCount64() + refuse_ms_;
      if (fault_ == Fault::Present) {
        g_gpu->next_present = result_;
      } else if (fault_ == Fault::EveryPresent) {
        g_gpu->every_present = result_;
      } else {
        g_gpu->next_resize = result_;
        RECT r;
        GetWindowRect(ctx.window(), &r);
        SetWindowPos(ctx.window(), nullptr, 0, 0, r.right - r.left + 40, r.bottom - r.top + 40,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    if (fault_frame_ == 0 || seen_->frames < fault_frame_ + 7) ctx.request_repaint();
    else ctx.send_close();
  }
  void on_exit() override { seen_->exited = true; }

 private:
  void draw_fonts(toolkit::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(10, 90));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("##fonts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs);
    label("łódź € Ωμέγα", Family::Proportional, 14, IM_COL32_WHITE);
    text_field(ctx, "##password", password_, {.width = 200, .password = true});
    ImGui::End();
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.TexID != nullptr && (atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr))
      seen_->font_pixels_kept = true;
    const ImFontGlyph* star = password_font()->FindGlyph('*');
    seen_->bullet = star != nullptr && star->Codepoint == 0x2022;
    seen_->noted_glyph = font(Family::Proportional, 14)->FindGlyphNoFallback(0x3A9) != nullptr;
  }
  // Sent from another thread, as Windows sends it: it comes in between frames.
  void move_to_dpi(HWND window) {
    GetWindowRect(window, &dpi_rect_);
    dpi_rect_.right = dpi_rect_.left + MulDiv(dpi_rect_.right - dpi_rect_.left, dpi_, 96);
    dpi_rect_.bottom = dpi_rect_.top + MulDiv(dpi_rect_.bottom - dpi_rect_.top, dpi_, 96);
    dpi_sender_ = std::thread([this, window] {
      SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi_, dpi_), reinterpret_cast<LPARAM>(&dpi_rect_));
    });
  }

  toolkit::Texture logo_;
  Fault fault_;
  HRESULT result_;
  Seen* seen_;
  DWORD refuse_ms_;
  bool program_fonts_;
  UINT dpi_;
  RECT dpi_rect_{};
  std::thread dpi_sender_;
  int frames_at_dpi_ = 0;
  int fault_frame_ = 0;
  std::string password_ = "secret";
};

std::expected<void, std::string> run_drawing_app(Fault fault, HRESULT result, Seen& seen,
                                                 DWORD refuse_ms = 0, std::atomic<HWND>* window = nullptr,
                                                 bool program_fonts = false, UINT dpi = 0) {
  return toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    if (window != nullptr) *window = ctx->window();
    return std::make_unique<DrawingApp>(ctx, fault, result, &seen, refuse_ms, program_fonts, dpi);
  });
}

// The atlas's pixels leave the CPU once the device has them; a new device
// gets them built again as the program builds them (its bullets and the
// letters its texts brought in), also after a change of DPI.
TEST(ToolkitDeviceLoss, AfterALostDeviceTheWindowDrawsAgainWithItsTextAndLogo) {
  struct Case {
    const char* what;
    Fault fault;
    HRESULT result;
    bool program_fonts;
    UINT dpi;
  };
  const Case cases[] = {
      {"Present: device removed", Fault::Present, DXGI_ERROR_DEVICE_REMOVED, false, 0},
      {"ResizeBuffers: device reset", Fault::ResizeBuffers, DXGI_ERROR_DEVICE_RESET, false, 0},
      {"the program's fonts, Present: device removed", Fault::Present, DXGI_ERROR_DEVICE_REMOVED, true, 0},
      {"the program's fonts, ResizeBuffers: device reset", Fault::ResizeBuffers, DXGI_ERROR_DEVICE_RESET, true, 0},
      {"the program's fonts at 144 DPI, Present: device removed", Fault::Present, DXGI_ERROR_DEVICE_REMOVED, true,
       144},
  };
  for (const Case& c : cases) {
    FakeGpu gpu;
    ASSERT_TRUE(gpu.hook);
    Seen seen;
    auto result = run_drawing_app(c.fault, c.result, seen, 0, nullptr, c.program_fonts, c.dpi);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    ASSERT_EQ(gpu.devices.size(), 2u) << c.what << ": a new device after the lost one";
    gpu.devices[0]->AddRef();
    EXPECT_EQ(gpu.devices[0]->Release(), 1u) << c.what << ": something made on the lost device is kept";
    EXPECT_EQ(gpu.drawn_by, gpu.devices[1]) << c.what << ": the last frame is the new device's";
    EXPECT_EQ(seen.logo_device, gpu.devices[1]) << c.what << ": the logo is on the new device";
    EXPECT_EQ(seen.font_device, gpu.devices[1]) << c.what << ": the font atlas is on the new device";
    if (c.dpi != 0) {
      EXPECT_EQ(seen.pixels_per_point, c.dpi / 96.0f) << c.what;
    }

    ASSERT_FALSE(gpu.pixels.empty()) << c.what;
    auto pixel = [&](float x, float y) {
      const auto px = static_cast<std::size_t>(x * seen.pixels_per_point);
      const auto py = static_cast<std::size_t>(y * seen.pixels_per_point);
      return &gpu.pixels[(py * gpu.width + px) * 4];
    };
    const std::uint8_t* logo = pixel(26, 26);
    EXPECT_TRUE(logo[0] > 200 && logo[1] < 50 && logo[2] < 50)
        << c.what << ": logo pixel " << int(logo[0]) << ' ' << int(logo[1]) << ' ' << int(logo[2]);
    bool text = false;
    for (float y = 60; y < 75 && !text; ++y)
      for (float x = 10; x < 160 && !text; ++x) {
        const std::uint8_t* p = pixel(x, y);
        text = p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    EXPECT_TRUE(text) << c.what << ": no white text pixel";
    if (!c.program_fonts) continue;

    EXPECT_FALSE(seen.font_pixels_kept) << c.what << ": the atlas's pixels stayed on the CPU after the upload";
    EXPECT_TRUE(seen.bullet) << c.what << ": the password's '*' is no bullet on the new device";
    EXPECT_TRUE(seen.noted_glyph) << c.what << ": a letter the label brought in is gone";
    // The new device draws what the lost one drew, to the pixel.
    ASSERT_FALSE(seen.before.empty()) << c.what;
    std::size_t differ = 0;
    const UINT width = std::min(gpu.width, seen.before_width), height = std::min(gpu.height, seen.before_height);
    for (UINT y = 0; y < height; ++y)
      differ += std::memcmp(&gpu.pixels[std::size_t(y) * gpu.width * 4],
                            &seen.before[std::size_t(y) * seen.before_width * 4], std::size_t(width) * 4) != 0;
    EXPECT_EQ(differ, 0u) << c.what << ": rows drawn otherwise by the new device";
  }
}

// A driver update: the device goes and Windows refuses a new one for some
// seconds. The loop keeps taking messages meanwhile and asks again after
// growing waits, once each, until a device comes.
TEST(ToolkitDeviceLoss, ADeviceRefusedForSecondsIsAskedForAgainAfterGrowingWaits) {
  FakeGpu gpu;
  ASSERT_TRUE(gpu.hook);
  constexpr DWORD REFUSED_MS = 2500;
  std::atomic<HWND> window{nullptr};
  std::atomic<int> asked{0}, unanswered{0};
  std::thread sender([&] {
    while (gpu.refuse_until.load() == 0) Sleep(5);
    while (GetTickCount64() + 100 < gpu.refuse_until.load()) {
      DWORD_PTR ignored = 0;
      ++asked;
      if (!SendMessageTimeoutW(window.load(), WM_NULL, 0, 0, SMTO_BLOCK, 200, &ignored)) ++unanswered;
      Sleep(100);
    }
  });
  Seen seen;
  auto result = run_drawing_app(Fault::Present, DXGI_ERROR_DEVICE_REMOVED, seen, REFUSED_MS, &window);
  sender.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_GE(seen.frames, 10) << "the run went on after the outage";
  ASSERT_EQ(gpu.devices.size(), 2u);
  EXPECT_EQ(gpu.drawn_by, gpu.devices[1]);
  EXPECT_EQ(seen.logo_device, gpu.devices[1]);
  ASSERT_GE(gpu.refused.size(), 3u) << "asked again during the outage";
  EXPECT_LE(gpu.refused.size(), 6u) << "one ask per wait, not a spin";
  for (std::size_t i = 1; i < gpu.refused.size(); ++i) {
    EXPECT_GE(gpu.refused[i] - gpu.refused[i - 1], 200u) << "ask " << i;
    if (i >= 2) {
      EXPECT_GT(gpu.refused[i] - gpu.refused[i - 1], gpu.refused[i - 1] - gpu.refused[i - 2]) << "ask " << i;
    }
  }
  EXPECT_GT(asked.load(), 5);
  EXPECT_EQ(unanswered.load(), 0) << "the window answered messages while it waited for a device";
}

// No device for the whole outage limit (half a minute) ends the run, and
// not sooner.
TEST(ToolkitDeviceLoss, WhenNoDeviceCanBeMadeAgainTheRunEndsWithAnErrorAfterTheExitSteps) {
  FakeGpu gpu;
  ASSERT_TRUE(gpu.hook);
  gpu.devices_allowed = 1;
  Seen seen;
  const auto start = std::chrono::steady_clock::now();
  auto result = run_drawing_app(Fault::Present, DXGI_ERROR_DEVICE_REMOVED, seen);
  const double took = since(start);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_GE(took, 30.0) << "seconds until the run gave up";
  EXPECT_LT(took, 45.0) << "seconds until the run gave up";
  EXPECT_EQ(seen.frames, 3) << "no frame after the loss";
  EXPECT_TRUE(seen.exited) << "the application's exit steps ran";
}

// Every new device is lost at its first present: the outage goes on from
// the first loss, so the run ends after a bounded number of devices.
TEST(ToolkitDeviceLoss, DevicesLostBeforeTheirFirstFrameEndTheRunAtTheOutageLimit) {
  FakeGpu gpu;
  ASSERT_TRUE(gpu.hook);
  OutageLimit limit(std::chrono::seconds(2));
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> ended{false};
  std::thread closer([&] {  // an outage that never ends would keep the run going
    if (!wait_for([&] { return ended.load(); }, 10)) PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  Seen seen;
  const auto start = std::chrono::steady_clock::now();
  auto result = run_drawing_app(Fault::EveryPresent, DXGI_ERROR_DEVICE_REMOVED, seen, 0, &window);
  const double took = since(start);
  ended = true;
  closer.join();
  ASSERT_FALSE(result) << "the outage never ended the run";
  EXPECT_GE(took, 2.0) << "seconds until the run gave up";
  EXPECT_LE(gpu.devices.size(), 8u) << "devices made";
  EXPECT_GE(gpu.devices.size(), 3u) << "devices made";
  EXPECT_TRUE(seen.exited);
}


// --- A window nobody sees, or nobody can see ---

// Lays out a window over the whole viewport, as the program's panel does,
// and with `animate` asks for the next frame in each, as a spinner does.
class PanelApp : public toolkit::Application {
 public:
  PanelApp(std::atomic<int>* updates, bool animate, std::atomic<bool>* exited)
      : updates_(updates), animate_(animate), exited_(exited) {}
  void on_exit() override {
    if (exited_ != nullptr) *exited_ = true;
  }
  void update(toolkit::Context& ctx) override {
    ++*updates_;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < 20; ++i) ImGui::Text("Kronvel %d", i);
    ImGui::End();
    if (animate_) ctx.request_repaint();
  }

 private:
  std::atomic<int>* updates_;
  bool animate_;
  std::atomic<bool>* exited_;
};

// With `program_fonts`, the panel draws with the program's fonts, which are
// built again for a new DPI.
std::expected<void, std::string> run_panel(std::atomic<int>& updates, bool animate, std::atomic<HWND>& window,
                                           std::atomic<bool>* exited = nullptr, bool program_fonts = false) {
  return toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    window = ctx->window();
    if (program_fonts) setup_fonts_and_style(*ctx);
    return std::make_unique<PanelApp>(&updates, animate, exited);
  });
}

// A new device that works ends the outage, whether its presents show frames
// or find the window occluded behind the lock screen: a loss long after (the
// day's second driver update or switch of GPUs) gets a new device again, and
// the window shows once it can be seen.
TEST(ToolkitDeviceLoss, AnOutageEndsWhenTheNewDeviceWorksSeenOrNot) {
  struct Case {
    const char* what;
    bool occluded;
  };
  for (const Case c : {Case{"in sight", false}, Case{"behind the lock screen", true}}) {
    FakeGpu gpu;
    ASSERT_TRUE(gpu.hook);
    OutageLimit limit(std::chrono::seconds(1));
    std::atomic<int> updates{0};
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> ended{false};
    std::string failed;
    std::thread watcher([&] {
      auto step = [&](const char* what, auto done) {
        if (failed.empty() && (!wait_for([&] { return done() || ended.load(); }) || !done())) failed = what;
        return failed.empty();
      };
      // The next present fails; a shown window presents in the frame asked
      // for, an occluded one in its next look.
      auto lose_device = [&] {
        gpu.next_present = DXGI_ERROR_DEVICE_REMOVED;
        PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
      };
      step("a first frame", [&] { return gpu.presents.load() >= 1; });
      if (c.occluded) {
        gpu.occluded = true;
        PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
        step("the window found occluded", [&] { return gpu.test_presents.load() >= 1; });
      }
      int shown = gpu.presents.load(), looks = gpu.test_presents.load();
      lose_device();
      step("a second device", [&] { return gpu.devices.size() >= 2; });
      if (c.occluded)
        step("the second device occluded", [&] { return gpu.test_presents.load() > looks; });
      else
        step("a frame of the second device", [&] { return gpu.presents.load() > shown; });
      Sleep(1500);  // past the outage limit
      shown = gpu.presents.load();
      lose_device();
      step("a third device after the second loss", [&] { return gpu.devices.size() >= 3; });
      gpu.occluded = false;
      step("a frame once the window can be seen", [&] { return gpu.presents.load() > shown; });
      PostMessageW(window.load(), WM_CLOSE, 0, 0);
    });
    auto result = run_panel(updates, false, window);
    ended = true;
    watcher.join();
    EXPECT_EQ(failed, "") << c.what << ": waited in vain for this";
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    ASSERT_EQ(gpu.devices.size(), 3u) << c.what;
    EXPECT_EQ(gpu.drawn_by, gpu.devices[2]) << c.what;
  }
}

// The lock screen: Present finds the shown window unseen. Its animation
// stops, it looks a few times a second whether it can be seen, the loop
// sleeps meanwhile, and once the window can be seen again a frame shows
// without input.
TEST(ToolkitOcclusion, AnOccludedWindowDrawsNothingAndShowsAFrameOnceSeenAgain) {
  FakeGpu gpu;
  ASSERT_TRUE(gpu.hook);
  UiThread ui;
  std::atomic<int> updates{0};
  std::atomic<HWND> window{nullptr};
  int occluded_updates = -1, looks = -1;
  double busy = -1, seen_after = -1;
  std::thread watcher([&] {
    wait_for([&] { return gpu.presents.load() >= 3; });
    gpu.occluded = true;
    wait_for([&] { return gpu.test_presents.load() >= 1; });  // a frame found it occluded
    const int before = updates.load(), looked = gpu.test_presents.load();
    const double cpu = cpu_seconds(ui.handle);
    const auto start = std::chrono::steady_clock::now();
    Sleep(1000);
    busy = (cpu_seconds(ui.handle) - cpu) / since(start);
    occluded_updates = updates.load() - before;
    looks = gpu.test_presents.load() - looked;
    const int presents = gpu.presents.load();
    const auto shown_at = std::chrono::steady_clock::now();
    gpu.occluded = false;
    if (wait_for([&] { return gpu.presents.load() != presents; }, 3)) seen_after = since(shown_at);
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  auto result = run_panel(updates, true, window);
  watcher.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_LE(occluded_updates, 2) << "updates in a second while nobody could see the window";
  EXPECT_GE(looks, 2) << "looks in a second whether the window can be seen";
  EXPECT_LE(looks, 6) << "looks in a second whether the window can be seen";
  EXPECT_LT(busy, 0.25) << "share of the occluded second the UI thread ran";
  EXPECT_GE(seen_after, 0) << "no frame shown after the window could be seen again";
  EXPECT_LT(seen_after, 1.0) << "seconds until a frame showed";
}

// A close while nothing can be drawn is acted on at once: a tool that ends
// programs behind the lock screen, or a close during a driver update, also
// after the window went to a monitor of another DPI meanwhile.
TEST(ToolkitOcclusion, ACloseWhileNothingCanBeDrawnEndsTheRunAtOnce) {
  struct Case {
    const char* what;
    bool occluded;  // else: the device is lost and no new one is given
    UINT dpi;       // the window's new DPI before the close; 0: unchanged
  };
  for (const Case c : {Case{"occluded", true, 0}, Case{"device outage", false, 0},
                       Case{"occluded, DPI changed", true, 144}, Case{"device outage, DPI changed", false, 144}}) {
    FakeGpu gpu;
    ASSERT_TRUE(gpu.hook);
    std::atomic<int> updates{0};
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> exited{false};
    bool reached = false;
    double took = -1;
    std::thread watcher([&] {
      wait_for([&] { return gpu.presents.load() >= 1; });
      if (c.occluded) {
        gpu.occluded = true;
        PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
        reached = wait_for([&] { return gpu.test_presents.load() >= 1; });
      } else {
        gpu.refuse_until = GetTickCount64() + 60'000;
        gpu.next_present = DXGI_ERROR_DEVICE_REMOVED;
        PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
        reached = wait_for([&] { return !gpu.refused.empty(); });
      }
      if (c.dpi != 0) {  // sent, as Windows sends it
        RECT r;
        GetWindowRect(window.load(), &r);
        r.right = r.left + MulDiv(r.right - r.left, c.dpi, 96);
        r.bottom = r.top + MulDiv(r.bottom - r.top, c.dpi, 96);
        SendMessageW(window.load(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&r));
      }
      const auto closed_at = std::chrono::steady_clock::now();
      PostMessageW(window.load(), WM_CLOSE, 0, 0);
      if (wait_for([&] { return exited.load(); }, 5)) {
        took = since(closed_at);
      } else {  // let a run that waits for a frame end
        gpu.occluded = false;
        gpu.refuse_until = 0;
      }
    });
    auto result = run_panel(updates, false, window, &exited, true);
    watcher.join();
    ASSERT_TRUE(reached) << c.what << ": the state before the close";
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_GE(took, 0) << c.what << ": the close waited until a frame could be drawn";
    EXPECT_LT(took, 1.0) << c.what << ": seconds from the close to the exit steps";
  }
}

// A minimised window's area is 0 x 0, where the panel never settles: a wake
// (a worker's result, say) costs it no more frames than a shown window's.
TEST(ToolkitPacing, AMinimisedWindowsWakeCostsNoMoreFramesThanAShownOnes) {
  std::atomic<int> updates{0};
  std::atomic<HWND> window{nullptr};
  int shown = -1, minimised = -1;
  std::thread watcher([&] {
    while (window.load() == nullptr) Sleep(10);
    auto wake = [&] {
      Sleep(500);  // settled and idle
      const int before = updates.load();
      PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
      Sleep(500);
      return updates.load() - before;
    };
    shown = wake();
    ShowWindow(window.load(), SW_MINIMIZE);
    minimised = wake();
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  auto result = run_panel(updates, false, window);
  watcher.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_GE(shown, 1);
  EXPECT_GE(minimised, 1) << "the application still updates when asked";
  EXPECT_LE(minimised, shown) << "frames for one wake, minimised against shown";
}

// --- An animation in a window nobody sees ---

class SpinnerApp : public toolkit::Application {
 public:
  SpinnerApp(std::atomic<int>* frames, bool hide) : frames_(frames), hide_(hide) {}
  void update(toolkit::Context& ctx) override {
    if (frames_->fetch_add(1) == 0 && hide_) ShowWindow(ctx.window(), SW_HIDE);
    ctx.request_repaint();  // a spinner asks for the next frame at once
  }

 private:
  std::atomic<int>* frames_;
  bool hide_;
};

int refresh_rate() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
    return static_cast<int>(mode.dmDisplayFrequency);
  return 60;
}

// Present waits for the monitor only when it shows the frame: elsewhere the
// loop keeps the monitor's pace itself, and sleeps between frames.
TEST(ToolkitPacing, AnUnseenWindowsAnimationGetsNoMoreFramesThanTheMonitorShows) {
  struct Case {
    const char* what;
    bool hide;              // hidden in its first frame
    bool off_every_screen;  // shown at -32000, -32000, where Present finds it occluded
    double max_busy;        // share of the second the UI thread may run
  };
  // The window off every screen still draws each frame, at a cost that grows
  // with the machine's load; the hidden one draws nothing.
  for (const Case c : {Case{"hidden", true, false, 0.25}, Case{"shown off every screen", false, true, 0.75}}) {
    std::unique_ptr<FakeGpu> gpu;
    if (c.off_every_screen) {
      gpu = std::make_unique<FakeGpu>();
      ASSERT_TRUE(gpu->hook);
      gpu->occluded = true;
    }
    UiThread ui;
    std::atomic<int> frames{0};
    std::atomic<HWND> window{nullptr};
    int counted = 0;
    double seconds = 0, busy = -1;
    std::thread watcher([&] {
      wait_for([&] { return frames.load() >= 5; });
      Sleep(300);
      const int before = frames.load();
      const double cpu = cpu_seconds(ui.handle);
      const auto start = std::chrono::steady_clock::now();
      Sleep(1000);
      counted = frames.load() - before;
      seconds = since(start);
      busy = (cpu_seconds(ui.handle) - cpu) / seconds;
      PostMessageW(window.load(), WM_CLOSE, 0, 0);
    });
    toolkit::WindowOptions options;
    if (c.off_every_screen) {
      options.has_position = true;
      options.x = options.y = -32000;
    }
    auto result = toolkit::run(options, [&](const toolkit::ContextRef& ctx) {
      window = ctx->window();
      return std::make_unique<SpinnerApp>(&frames, c.hide);
    });
    watcher.join();
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    const double refresh = refresh_rate();
    EXPECT_LE(counted, refresh * seconds * 1.1 + 2)
        << c.what << ": frames in " << seconds << " s at " << refresh << " Hz";
    EXPECT_GE(counted, 5) << c.what << ": the application still updates";
    EXPECT_LT(busy, c.max_busy) << c.what << ": share of the second the UI thread ran";
  }
}

}  // namespace
}  // namespace kronvel
