/*
 * Checks the toast's layout functions without a window: the DPI scale and the rounding of scaled
 * lengths, the card's size and place beside the pointer inside the work area, and the fade curve
 * with its alpha. Each test walks a table, so a new case is one more row. The placement test also
 * checks bounds that must hold for every row, besides the exact frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>

#include "toast/toast_layout.hpp"

namespace kronvel {

// Lets gtest print a ToastFrame in failure messages as "x,y wxh (body n)". It sits in namespace
// kronvel so argument-dependent lookup finds it.
void PrintTo(const ToastFrame& f, std::ostream* os) {
  *os << f.x << "," << f.y << " " << f.width << "x" << f.height << " (body " << f.body_height
      << ")";
}

namespace {

TEST(ToastLayout, ScalesAndRoundsHalvesAwayFromZero) {
  // The scale is the DPI over 96 and never below 1: 120 gives 1.25.
  EXPECT_EQ(toast_scale(96), 1.0f);
  EXPECT_EQ(toast_scale(72), 1.0f);  // below 96 counts as 96
  EXPECT_EQ(toast_scale(0), 1.0f);
  EXPECT_EQ(toast_scale(120), 1.25f);
  EXPECT_EQ(toast_scale(144), 1.5f);
  struct Case { float s, len; int want; };
  // Halves round away from zero: 1.5 × 13 = 19.5 gives 20 and -0.5 gives -1. Overflow clamps to
  // INT_MAX and NaN gives 0.
  const Case cases[] = {
      {1.5f, 13, 20},  {1.5f, 15, 23},  {1.5f, 26, 39},  {1.5f, 150, 225},
      {1.5f, 2, 3},    {1.5f, 12, 18},  {1.25f, 2, 3},   {1, 0.5f, 1},
      {1, -0.5f, -1},  {1, 1e30f, INT_MAX}, {1, NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scaled(c.s, c.len), c.want) << c.s << " × " << c.len;
}

TEST(ToastLayout, SizesAndPlacesTheCard) {
  struct Case {
    const char* what;
    unsigned dpi;
    TextExtent title, body;
    ScreenPoint pointer;
    ScreenRect work;
    ToastFrame want;
  };
  const ScreenRect screen{0, 0, 1280, 1000};
  // At 96 DPI the card sits 16 right of and 22 below the pointer. Where it would cross an edge, it
  // flips to the pointer's other side with a gap of 8: 1200 - 194 - 8 = 998, and 980 - 72 - 8 =
  // 900.
  const Case cases[] = {
      {"narrow texts get the minimum column", 96, {40, 16}, {60, 30}, {500, 400}, screen,
       {516, 422, 194, 72, 30}},
      {"the widest text sets the column", 96, {300, 16}, {380, 60}, {100, 100}, screen,
       {116, 122, 424, 102, 60}},
      {"exactly touching the right edge stays", 96, {40, 16}, {60, 30}, {1070, 400}, screen,
       {1086, 422, 194, 72, 30}},
      {"right edge: left of the pointer", 96, {40, 16}, {60, 30}, {1200, 400}, screen,
       {998, 422, 194, 72, 30}},
      {"right edge: never left of the work area", 96, {40, 16}, {60, 30}, {1100, 400},
       {1000, 0, 1250, 1000}, {1000, 422, 194, 72, 30}},
      {"bottom edge: above the pointer", 96, {40, 16}, {60, 30}, {500, 980}, screen,
       {516, 900, 194, 72, 30}},
      // 50 high leaves 8 under the title: no room for the body's one line.
      {"bottom edge: never above the work area", 96, {40, 16}, {60, 30}, {500, 960},
       {0, 950, 1280, 1000}, {516, 950, 194, 42, 0}},
      {"both edges", 96, {40, 16}, {60, 30}, {1270, 990}, screen, {1068, 910, 194, 72, 30}},
      {"monitor left of the primary one", 96, {40, 16}, {60, 30}, {-10, 500},
       {-1920, 0, 0, 1080}, {-212, 522, 194, 72, 30}},
      {"below 96 DPI counts as 96", 72, {40, 16}, {60, 30}, {500, 400}, screen,
       {516, 422, 194, 72, 30}},
      // 27 + 39 + 225 wide; 2 × 18 + 3 + 24 + 45 high; offsets 24, 33; gap 12.
      {"144 DPI", 144, {60, 24}, {90, 45}, {500, 400}, screen, {524, 433, 291, 108, 45}},
      {"144 DPI at the right and bottom edges", 144, {60, 24}, {90, 45}, {1200, 950}, screen,
       {897, 830, 291, 108, 45}},
      // A measure that breaks only between words: a 1,000-letter word as one line.
      {"a word wider than the wrap width: the column stays 380", 96, {40, 16}, {9106, 18, 18},
       {1000, 400}, screen, {568, 422, 424, 60, 18}},
      // 1000 - 2 × 12 - 2 - 16 leaves 958: 53 lines of 18.
      {"a body one line taller than the work area loses that line", 96, {40, 16},
       {380, 972, 18}, {500, 400}, screen, {516, 0, 424, 996, 954}},
      {"a 100,000-character body: cut to the work area", 96, {40, 16}, {380, 45000, 18},
       {500, 400}, screen, {516, 0, 424, 996, 954}},
      // 1040 - 39 - 24 leaves 977: 36 lines of 27; the top stays below a taskbar at the top.
      {"a 100,000-character body at 144 DPI under a top taskbar", 144, {60, 24},
       {570, 67500, 27}, {900, 600}, {0, 40, 1920, 1080}, {924, 40, 636, 1035, 972}},
  };
  for (const Case& c : cases) {
    const float s = toast_scale(c.dpi);
    const ToastFrame f = toast_frame(s, c.title, c.body, c.pointer, c.work);
    EXPECT_EQ(f, c.want) << c.what;
    using namespace toast_len;
    // Whatever the text, the width never passes margin, text indent and wrap width together.
    EXPECT_LE(f.width, scaled(s, right_margin) + scaled(s, text_left) + scaled(s, wrap_width))
        << c.what;
    EXPECT_GE(f.x, c.work.left) << c.what;
    EXPECT_LE(f.x + f.width, c.work.right) << c.what;
    EXPECT_GE(f.y, c.work.top) << c.what;
    EXPECT_LE(f.y + f.height, c.work.bottom) << c.what;
    // Without a line height, the body's whole height counts as one line.
    const int line = c.body.line_height > 0 ? c.body.line_height : c.body.height;
    EXPECT_EQ(f.body_height % line, 0) << c.what << ": the last line shown is whole";
  }
}

TEST(ToastLayout, FadesInHoldsAndFadesOut) {
  struct Case { float t; float fade; int alpha; };
  // Fade rises linearly to 1 by 120, holds until 1620, then falls over 300. Alpha is fade × 245
  // rounded down: 0.125 gives 30.
  const Case cases[] = {
      {15, 0.125f, 30},  {60, 0.5f, 122},  {120, 1, 245},   {1000, 1, 245},
      {1619, 1, 245},    {1620, 1, 245},   {1770, 0.5f, 122}, {1919, 1 - 299.0f / 300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(toast_fade(c.t), c.fade) << c.t;
    EXPECT_EQ(toast_alpha(toast_fade(c.t)), c.alpha) << c.t;
  }
  EXPECT_LE(toast_fade(1920), 0.0f);  // destroyed at the first tick from here on
  EXPECT_LT(toast_fade(2500), 0.0f);
  // A fade above 1 still gives alpha 245.
  EXPECT_EQ(toast_alpha(1.5f), 245);
}

}  // namespace
}  // namespace kronvel
