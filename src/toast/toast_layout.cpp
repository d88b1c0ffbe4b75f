/*
 * Pure arithmetic for the toast: DPI scale, rounding of 96-DPI lengths, how much body height the
 * work area leaves, card size and position beside the pointer, and the fade curve with its layered
 * alpha.
 */
#include "toast/toast_layout.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kronvel {

float toast_scale(std::uint32_t dpi) {
  // DPI below 96 counts as 96: 72 gives 1.0, 144 gives 1.5.
  return static_cast<float>(std::max<std::uint32_t>(dpi, 96)) / 96.0f;
}

int scaled(float scale, float length) {
  // Half away from zero: 1.25 × 14 = 17.5 becomes 18.
  float v = std::round(length * scale);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

int toast_body_room(float s, int title_height, ScreenRect work) {
  using namespace toast_len;
  // At scale 1 with an 18 px title: 24 + 2 + 18 = 44, so a work area 1040 high leaves 996.
  const int frame = 2 * scaled(s, top_margin) + scaled(s, title_gap) + title_height;
  return std::max(0, work.bottom - work.top - frame);
}

ToastFrame toast_frame(float s, TextExtent title, TextExtent body, ScreenPoint pointer,
                       ScreenRect work) {
  using namespace toast_len;
  ToastFrame f;
  // The text column is at least min_text_width wide and, through the min below, at most the wrap
  // width.
  const int column = std::max({title.width, body.width, scaled(s, min_text_width)});
  f.width = scaled(s, right_margin) + scaled(s, text_left) +
            std::min(column, scaled(s, wrap_width));
  f.body_height = body.height;
  if (const int room = toast_body_room(s, title.height, work); body.height > room) {
    const int line = body.line_height > 0 ? body.line_height : body.height;
    // Whole lines only: room 100 with 19 px lines gives 95. body.height exceeds a room of at least
    // 0, so the divisor is never 0.
    f.body_height = room / line * line;
  }
  f.height = 2 * scaled(s, top_margin) + scaled(s, title_gap) + title.height + f.body_height;
  f.x = pointer.x + scaled(s, pointer_dx);
  f.y = pointer.y + scaled(s, pointer_dy);
  // Flips to the pointer's left, but never past the work area's left edge.
  if (f.x + f.width > work.right)
    f.x = std::max(work.left, pointer.x - f.width - scaled(s, flip_gap));
  if (f.y + f.height > work.bottom)
    f.y = std::max(work.top, pointer.y - f.height - scaled(s, flip_gap));
  return f;
}

float toast_fade(float t) {
  // 60 ms gives 0.5, 1770 ms gives 0.5, and from 1920 ms the factor is 0 or less.
  if (t < 120) return t / 120;
  if (t < 1620) return 1;
  return 1 - (t - 1620) / 300;
}

std::uint8_t toast_alpha(float fade) {
  // Full opacity is 245: a factor of 0.5 gives 122.5, truncated to 122.
  float a = std::min(fade, 1.0f) * 245;
  return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

}  // namespace kronvel
