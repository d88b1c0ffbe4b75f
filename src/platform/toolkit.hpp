// Our thin shell around Dear ImGui (Win32 + Direct3D 11): one window, a loop
// that sleeps until input or a repaint request, and the few services the
// application asks of it.
#pragma once
#include <windows.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ID3D11Device;

namespace kronvel::toolkit {

using Clock = std::chrono::steady_clock;

// Message the shell's window takes as "draw a frame now" (posted from any thread).
inline constexpr UINT WM_KRONVEL_REPAINT = WM_APP + 0x4B0;

// A GPU texture; the handle keeps it alive. Its pixels stay with it, so that
// a new device after a lost one gets it again; id() is null while no device
// holds it.
class Texture {
 public:
  struct Slot;
  Texture() = default;
  explicit Texture(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Texture(Texture&&) noexcept = default;
  Texture& operator=(Texture&&) noexcept = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  void* id() const;  // ImTextureID
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  std::shared_ptr<Slot> slot_;
};

// Straight-alpha RGBA to premultiplied: alpha 0 gives all zero, alpha 255
// keeps the colour, else each channel becomes round(c * a / 255).
void premultiply_rgba(std::span<std::uint8_t> rgba);

// Draws a texture of load_texture (premultiplied colours) with matching
// blending; Dear ImGui's own blending expects straight alpha.
void add_premultiplied_image(ImDrawList* draw_list, const Texture& texture, ImVec2 p_min,
                             ImVec2 p_max);

// The shared handle through which frames, textures, viewport commands and
// repaint requests are reached. Copies are handed to event handlers and
// workers; request_repaint is safe from any thread, the rest is UI-thread only.
class Context : public std::enable_shared_from_this<Context> {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ask for one more frame. Any thread.
  void request_repaint();
  // How many repaints were asked for so far (tests look at it).
  std::uint64_t repaint_requests() const { return repaints_.load(); }
  // One frame at a given time, with no input (a blinking caret's next
  // change). Asked during a frame, for the frames that follow it: each
  // frame asks again for what it still needs; the earliest time counts.
  void request_repaint_at(Clock::time_point when) {
    if (!repaint_at_ || when < *repaint_at_) repaint_at_ = when;
  }
  // The window has the keyboard focus: Windows shows a caret only there.
  // Read once a frame; a context without a window counts as focused.
  bool window_focused() const { return window_focused_; }

  // Viewport commands: close the main window; cancel this frame's close.
  void send_close();
  void cancel_close();
  // This frame's input carries a close request of the main window.
  bool close_requested() const { return close_requested_; }

  // Physical pixels per logical point (the monitor's DPI / 96).
  float pixels_per_point() const { return pixels_per_point_; }
  HWND window() const { return window_.load(); }

  // Uploads straight-alpha RGBA (rows from the top) as a premultiplied,
  // linearly filtered, edge-clamped texture without mipmaps. Empty on failure.
  Texture load_texture(const std::string& name, int width, int height,
                       std::span<const std::uint8_t> rgba);

  // Fonts were changed: the shell rebuilds the font texture before the next frame.
  void fonts_changed() { fonts_dirty_ = true; }
  // The atlas was built again at a frame's start: the device takes it now
  // (with none, the next device does).
  void upload_fonts();
  // How the application builds its font atlas, with what it adds after
  // Build(). The atlas's pixels go once the device holds them; a device that
  // needs them again (a new one after a lost one) gets them through this.
  // Without it, Dear ImGui's own Build(), which knows nothing of such additions.
  void set_font_builder(std::function<void()> build) { font_builder_ = std::move(build); }

 private:
  friend struct Shell;
  friend class Renderer;
  // Makes the views of every live texture on device_, or lets them go.
  void upload_textures();
  void release_textures();
  // The atlas's pixels, built again when they went after an upload.
  void ensure_font_pixels();

  std::atomic<HWND> window_{nullptr};
  std::atomic<std::uint64_t> repaints_{0};
  ID3D11Device* device_ = nullptr;
  std::vector<std::weak_ptr<Texture::Slot>> textures_;
  float pixels_per_point_ = 1.0f;
  std::optional<Clock::time_point> repaint_at_;
  bool window_focused_ = true;
  bool close_requested_ = false;
  bool close_cancelled_ = false;
  bool close_sent_ = false;
  bool fonts_dirty_ = false;
  std::function<void()> font_builder_;
};
using ContextRef = std::shared_ptr<Context>;

// What the toolkit drives each frame.
class Application {
 public:
  virtual ~Application() = default;
  virtual void update(Context& ctx) = 0;
  virtual void on_exit() {}
};

struct WindowOptions {
  std::wstring title = L"Kronvel";
  float inner_width = 460, inner_height = 720;       // logical points
  float min_inner_width = 420, min_inner_height = 520;
  std::vector<std::uint8_t> icon_rgba;  // straight alpha, square
  int icon_size = 0;
  bool has_position = false;  // else centred on the primary monitor
  int x = 0, y = 0;
};

using Creator = std::function<std::unique_ptr<Application>(const ContextRef&)>;

// Opens the window, calls the creator once, runs the loop until the window
// closes. Error: a description for "Error: {}".
std::expected<void, std::string> run(const WindowOptions& options, const Creator& creator);

}  // namespace kronvel::toolkit
