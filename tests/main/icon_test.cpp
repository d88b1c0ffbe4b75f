/*
 * Checks the clock icon that make_icon_rgba draws. It returns size×size pixels of four bytes each,
 * row by row, in RGBA order. The tests check exact values at 32, transparent corners and an opaque
 * white centre at larger sizes, the positions of the hands and the ring, that the same size gives
 * the same bytes, and that sizes 1 and 2 still give a buffer.
 */
#include <gtest/gtest.h>

#include <array>

#include "main/icon.hpp"

namespace kronvel {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const std::vector<std::uint8_t>& icon, std::uint32_t size, std::uint32_t row, std::uint32_t col) {
  // Byte offset of a pixel: row 16, col 0 at size 32 is (16×32+0)×4 = 2048.
  std::size_t i = (std::size_t(row) * size + col) * 4;
  return {icon[i], icon[i + 1], icon[i + 2], icon[i + 3]};
}

// Alpha is ignored, so an edge pixel with partial coverage can still count as white.
bool white(const Rgba& p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

TEST(Icon, ExactPixelsAt32) {
  auto icon = make_icon_rgba(32);
  ASSERT_EQ(icon.size(), 32u * 32 * 4);
  struct Case { std::uint32_t row, col; Rgba rgba; };
  const Case cases[] = {
      {0, 0, {123, 92, 255, 0}},      {31, 31, {61, 138, 255, 0}},
      {0, 31, {92, 115, 255, 0}},     {31, 0, {92, 115, 255, 0}},
      {16, 16, {255, 255, 255, 255}},
      // Exact coverage 1 comes out just below it in single precision.
      {0, 16, {107, 104, 255, 254}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixel(icon, 32, c.row, c.col), c.rgba) << "row " << c.row << " col " << c.col;
  // The midpoints of the edges show the same single-precision rounding, giving 254 rather than
  // 255.
  EXPECT_EQ(pixel(icon, 32, 16, 0)[3], 254);
  EXPECT_EQ(pixel(icon, 32, 31, 16)[3], 254);
  EXPECT_EQ(pixel(icon, 32, 16, 31)[3], 254);
}

TEST(Icon, CornersTransparentAndCentreWhiteAtEverySize) {
  for (std::uint32_t n : {64u, 128u}) {
    auto icon = make_icon_rgba(n);
    ASSERT_EQ(icon.size(), std::size_t(n) * n * 4);
    // All four corners are fully transparent at each size.
    for (auto [row, col] : {std::pair{0u, 0u}, {0u, n - 1}, {n - 1, 0u}, {n - 1, n - 1}})
      EXPECT_EQ(pixel(icon, n, row, col)[3], 0) << n << ": " << row << "," << col;
    EXPECT_EQ(pixel(icon, n, n / 2, n / 2), (Rgba{255, 255, 255, 255})) << n;
    // The same size must give byte-for-byte identical output.
    EXPECT_EQ(make_icon_rgba(n), icon) << "the same size gives the same bytes";
  }
}

TEST(Icon, HandsPointUpAndToTheRightDownwards) {
  const std::uint32_t n = 64, c = 32;
  auto icon = make_icon_rgba(n);
  EXPECT_TRUE(white(pixel(icon, n, c - 8, c)));   // long hand, above the centre
  EXPECT_FALSE(white(pixel(icon, n, c + 8, c)));  // nothing below it
  // One hand lies right of and below the centre; the mirrored and raised points below are not
  // white.
  EXPECT_TRUE(white(pixel(icon, n, c + 3, c + 6)));   // short hand, right and down
  EXPECT_FALSE(white(pixel(icon, n, c + 3, c - 6)));
  EXPECT_FALSE(white(pixel(icon, n, c - 3, c + 6)));
  // The ring crosses the axes at 0.29 n from the centre, inside the square.
  for (auto [row, col] : {std::pair{c - 19, c}, {c + 18, c}, {c, c - 19}, {c, c + 18}}) {
    EXPECT_TRUE(white(pixel(icon, n, row, col))) << row << "," << col;
    // Where the ring crosses the axes it is fully opaque.
    EXPECT_EQ(pixel(icon, n, row, col)[3], 255);
  }
}

TEST(Icon, TinySizesStillDraw) {
  // Sizes 1 and 2 give 1×1×4 and 2×2×4 bytes.
  EXPECT_EQ(make_icon_rgba(1).size(), 4u);
  EXPECT_EQ(make_icon_rgba(2).size(), 16u);
}

}  // namespace
}  // namespace kronvel
