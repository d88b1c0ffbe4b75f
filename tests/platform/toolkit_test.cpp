#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/toolkit.hpp"

namespace kronvel {
namespace {

TEST(Premultiply, RoundsToNearestAndClearsTransparentPixels) {
  std::vector<std::uint8_t> px{
      200, 100, 50, 255,  // opaque: unchanged
      200, 100, 50, 0,    // transparent: all zero
      255, 1, 128, 128,   // 128 -> 128.5 rounds to 128, 1 -> 0.5 rounds to 1, 128 -> 64.25 -> 64
      10, 20, 30, 1,
  };
  toolkit::premultiply_rgba(px);
  const std::vector<std::uint8_t> want{200, 100, 50, 255, 0, 0, 0, 0, 128, 1, 64, 128, 0, 0, 0, 1};
  EXPECT_EQ(px, want);
}

class CountingApp : public toolkit::Application {
 public:
  std::atomic<int>* frames;
  explicit CountingApp(std::atomic<int>* f) : frames(f) {}
  void update(toolkit::Context&) override { ++*frames; }
};

// The loop must sleep while nothing happens, and wake for one repaint request.
TEST(Toolkit, IdleWindowDrawsNothingUntilARepaintIsAsked) {
  std::atomic<int> frames{0};
  std::atomic<int> idle_frames{-1}, after_repaint{-1};
  toolkit::Context* context = nullptr;
  std::atomic<bool> created{false};
  std::thread watcher([&] {
    while (!created) Sleep(10);
    // Start-up frames settle at their own pace on a loaded machine: wait for
    // a quiet second (at most 15 s) before counting.
    for (int waited = 0, last = frames; waited < 15000; waited += 1000) {
      Sleep(1000);
      if (frames == last) break;
      last = frames;
    }
    int before = frames;
    Sleep(5000);
    idle_frames = frames - before;
    int base = frames;
    context->request_repaint();  // from another thread
    Sleep(500);
    after_repaint = frames - base;
    PostMessageW(context->window(), WM_CLOSE, 0, 0);
  });
  // Pointer moves over the window are input and rightly draw a frame: keep
  // the pointer off it.
  SetCursorPos(0, 0);
  toolkit::WindowOptions options;
  auto result = toolkit::run(options, [&](const toolkit::ContextRef& ctx) {
    context = ctx.get();
    created = true;
    return std::make_unique<CountingApp>(&frames);
  });
  watcher.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(idle_frames.load(), 0);
  EXPECT_EQ(after_repaint.load(), 1);
  EXPECT_GT(frames.load(), 0);
}

class CancellingApp : public toolkit::Application {
 public:
  std::atomic<int>* closes_seen;
  explicit CancellingApp(std::atomic<int>* seen) : closes_seen(seen) {}
  void update(toolkit::Context& ctx) override {
    if (ctx.close_requested() && ++*closes_seen == 1) ctx.cancel_close();
  }
};

TEST(Toolkit, ACancelledCloseKeepsTheWindowAndTheNextOneEndsTheLoop) {
  std::atomic<HWND> window{nullptr};
  std::atomic<int> closes_seen{0};
  toolkit::ContextRef context;
  std::thread closer([&] {
    while (window.load() == nullptr) Sleep(10);
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Two closes before one frame would be one request: wait for the first.
    while (closes_seen.load() == 0) Sleep(10);
    Sleep(200);
    EXPECT_TRUE(IsWindow(window));
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  auto result = toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    context = ctx;
    window = ctx->window();
    return std::make_unique<CancellingApp>(&closes_seen);
  });
  closer.join();
  ASSERT_TRUE(result);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(context->window(), nullptr);
}

// Moved to a monitor of another DPI, the window keeps its minimum client
// size in points, so the minimum in pixels follows the new DPI.
class DpiChangingApp : public toolkit::Application {
 public:
  struct Seen {
    UINT dpi;
    POINT min_track;
  };
  std::vector<Seen>* seen;
  explicit DpiChangingApp(std::vector<Seen>* s) : seen(s) {}
  void update(toolkit::Context& ctx) override {
    if (!seen->empty()) return;
    for (UINT dpi : {192u, 144u, 96u}) {
      RECT suggested{0, 0, 1400, 1800};
      SendMessageW(ctx.window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
      MINMAXINFO info{};
      SendMessageW(ctx.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
      seen->push_back({dpi, info.ptMinTrackSize});
    }
    ctx.send_close();
  }
};

TEST(Toolkit, MinimumSizeFollowsADpiChange) {
  std::vector<DpiChangingApp::Seen> seen;
  toolkit::WindowOptions options;  // minimum 420 x 520 points
  auto result = toolkit::run(options, [&](const toolkit::ContextRef&) {
    return std::make_unique<DpiChangingApp>(&seen);
  });
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    const double scale = s.dpi / 96.0;
    // The client part in pixels, plus a frame that is more than nothing and
    // less than 100 points.
    EXPECT_GT(s.min_track.x, std::lround(420 * scale)) << s.dpi;
    EXPECT_LT(s.min_track.x, std::lround((420 + 100) * scale)) << s.dpi;
    EXPECT_GT(s.min_track.y, std::lround(520 * scale)) << s.dpi;
    EXPECT_LT(s.min_track.y, std::lround((520 + 100) * scale)) << s.dpi;
  }
}

}  // namespace
}  // namespace kronvel
