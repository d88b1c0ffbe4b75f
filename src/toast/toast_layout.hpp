// The toast's arithmetic: scale, size, place beside the pointer, fade.
#pragma once
#include <cstdint>

namespace kronvel {

struct TextExtent {
  int width = 0;
  int height = 0;
  int line_height = 0;  // the step from one line to the next; 0: the text is one line
};
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
struct ToastFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int body_height = 0;  // of the body shown: whole lines, cut to the work area
  bool operator==(const ToastFrame&) const = default;
};

// Lengths at 96 DPI.
namespace toast_len {
constexpr float wrap_width = 380;
constexpr float min_text_width = 150;
constexpr float text_left = 26;
constexpr float right_margin = 18;
constexpr float top_margin = 12;
constexpr float title_gap = 2;
constexpr float pointer_dx = 16;
constexpr float pointer_dy = 22;
constexpr float flip_gap = 8;
constexpr float corner = 14;
constexpr float bar_left = 10;
constexpr float bar_right = 14;
constexpr float bar_corner = 4;
constexpr float title_font = 13;
constexpr float success_font = 26;
constexpr float body_font = 15;
}  // namespace toast_len

// max(dpi, 96) / 96.
float toast_scale(std::uint32_t dpi);
// length × scale, rounded half away from zero, saturated to int (NaN gives 0).
int scaled(float scale, float length);

// The most body height the work area leaves under this title (0 if none).
int toast_body_room(float scale, int title_height, ScreenRect work);

// The card for these measured texts, beside the pointer and inside the work
// area: never wider than the wrap width allows, its body cut after the last
// whole line that fits.
ToastFrame toast_frame(float scale, TextExtent title, TextExtent body, ScreenPoint pointer,
                       ScreenRect work);

// Opacity factor at t ms after creation: 120 ms in, hold to 1620 ms, 300 ms out.
float toast_fade(float t_ms);
// Layered alpha for a factor above 0: up to 245.
std::uint8_t toast_alpha(float fade);

}  // namespace kronvel
