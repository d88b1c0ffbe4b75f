#include "main/icon.hpp"

#include <algorithm>
#include <cmath>

namespace kronvel {

namespace {

float limit(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(limit(v, 0.0f, 255.0f)); }

// Distance from (x, y) to the edge of a round-ended hand from (c, c) along
// (dx, dy); negative inside.
float hand_distance(float px, float py, float x, float y, float c, float dx, float dy, float len_sq, float half_width) {
  float u = limit((px * dx + py * dy) / len_sq, 0.0f, 1.0f);
  float ex = (dx * u + c) - x;
  float ey = (dy * u + c) - y;
  return std::sqrt(ey * ey + ex * ex) - half_width;
}

}  // namespace

// Single precision throughout, in exactly this order: the bytes depend on the
// rounding (the middle of each edge comes out with alpha 254, not 255).
std::vector<std::uint8_t> make_icon_rgba(std::uint32_t size) {
  const float n = static_cast<float>(size);
  const float c = 0.5f * n;
  const float radius = 0.23f * n;
  const float h = c - radius;
  const float ring_radius = 0.29f * n;
  const float ring_half = 0.045f * n;
  const float hand_half = 0.042f * n;
  const float divisor = static_cast<float>(std::uint64_t(size) * 2);

  const float long_dx = c - c;
  const float long_dy = ((-0.19f * n) + c) - c;
  const float long_len = long_dx * long_dx + long_dy * long_dy;
  const float short_dx = ((0.13f * n) + c) - c;
  const float short_dy = ((0.07f * n) + c) - c;
  const float short_len = short_dx * short_dx + short_dy * short_dy;

  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t(size) * size * 4);
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      const float x = static_cast<float>(col) + 0.5f;
      const float y = static_cast<float>(row) + 0.5f;
      const float px = x - c;
      const float py = y - c;

      const float t = limit((y + x) / divisor, 0.0f, 1.0f);
      const float r0 = t * -63.0f + 124.0f;
      const float g0 = t * 47.0f + 92.0f;

      const float d_ring = std::fabs(std::sqrt(px * px + py * py) - ring_radius) - ring_half;
      const float d_long = hand_distance(px, py, x, y, c, long_dx, long_dy, long_len, hand_half);
      const float d_short = hand_distance(px, py, x, y, c, short_dx, short_dy, short_len, hand_half);
      const float d = std::min({d_ring, d_long, d_short});
      const float w = limit(0.5f - d, 0.0f, 1.0f);

      // Alpha comes from the rounded square alone; the white is drawn by coverage.
      const float qx = std::fabs(px) - h;
      const float qy = std::fabs(py) - h;
      const float ox = std::max(qx, 0.0f);
      const float oy = std::max(qy, 0.0f);
      const float outside = std::sqrt(ox * ox + oy * oy);
      const float inside = std::min(std::max(qx, qy), 0.0f);
      const float a = limit((radius - (inside + outside)) + 0.5f, 0.0f, 1.0f);

      rgba.push_back(to_byte((255.0f - r0) * w + r0));
      rgba.push_back(to_byte(w * (255.0f - g0) + g0));
      rgba.push_back(255);
      rgba.push_back(to_byte(a * 255.0f));
    }
  }
  return rgba;
}

}  // namespace kronvel
