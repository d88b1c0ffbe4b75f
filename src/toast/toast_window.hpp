// The toast window's pieces, shared by show_toast and its tests.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "toast/toast.hpp"
#include "toast/toast_layout.hpp"

namespace kronvel {

// Owns one GDI object (font, brush, region); deleted when the holder goes.
template <class H>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(H h) : h_(h) {}
  GdiObject(GdiObject&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  GdiObject& operator=(GdiObject&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~GdiObject() {
    if (h_) DeleteObject(h_);
  }
  H get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  H h_ = nullptr;
};

using Font = GdiObject<HFONT>;

// The window's state; the window owns it from WM_NCCREATE to WM_NCDESTROY.
struct ToastData {
  std::wstring title;
  std::wstring body;  // as far as it was measured: enough for the lines shown
  std::chrono::steady_clock::time_point created;
  Font title_font;
  Font body_font;
  float scale = 1;
  int title_height = 0;
  int body_height = 0;  // shown: whole lines that fit the work area
  ToastKind kind = ToastKind::Success;
};

// The toast now on screen; a new one closes it.
extern std::atomic<HWND> CURRENT_TOAST;
extern std::once_flag TOAST_CLASS_ONCE;

// The pointer and the work area of its monitor, which the toast is placed by.
struct PointerPlace {
  ScreenPoint pointer;
  ScreenRect work;
};
PointerPlace pointer_place();

void register_toast_class();
LRESULT CALLBACK toast_wnd_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
Font create_font(int height, int weight);
void toast_thread_main(std::wstring title, std::wstring body, ToastKind kind);

}  // namespace kronvel
