// The first window opens inside the screen's work area, whatever the DPI.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "platform/toolkit.hpp"
#include "platform/window_placement.hpp"
#include "support/import_hook.hpp"

namespace kronvel {
namespace {

// Puts the four edges in an array so that EXPECT_EQ compares them in one go and prints them on
// failure.
std::array<LONG, 4> edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A system function as the type it has.
template <typename F>
F as(FARPROC f) {
  // The cast goes through void* rather than straight from FARPROC to F, so compilers that warn
  // about casts between function types accept it.
  return reinterpret_cast<F>(reinterpret_cast<void*>(f));
}

// Each case is checked twice: the rectangle that first_window picks, and the size from
// fit_to_work_area, which must equal that rectangle's width and height.
TEST(ToolkitWindowFit, CentredOnTheMonitorMovedAndShrunkIntoTheWorkArea) {
  struct Case {
    const char* what;
    RECT monitor, work;
    SIZE outer, min_outer;
    RECT want;
    // Set only for the hidden start. Left empty, the window is placed from the monitor and the
    // work area.
    std::optional<POINT> at = std::nullopt;
  };
  // 706 x 1119: the default window at 150 %; its minimum 646 x 819.
  const Case cases[] = {
      {"fits: centred on the monitor as before", {0, 0, 1920, 1080}, {0, 0, 1920, 1040},
       {706, 1000}, {646, 819}, {607, 40, 1313, 1040}},
      {"150 % on 1920 x 1080, taskbar below", {0, 0, 1920, 1080}, {0, 0, 1920, 1040},
       {706, 1119}, {646, 819}, {607, 0, 1313, 1040}},
      {"150 % on 1920 x 1080, taskbar above", {0, 0, 1920, 1080}, {0, 48, 1920, 1080},
       {706, 1119}, {646, 819}, {607, 48, 1313, 1080}},
      {"wider than the work area, taskbar at the left", {0, 0, 1280, 1024}, {60, 0, 1280, 1024},
       {1300, 900}, {600, 700}, {60, 62, 1280, 962}},
      {"work area below the minimum: the minimum, at its top", {0, 0, 800, 600}, {0, 0, 800, 560},
       {706, 1119}, {646, 819}, {47, 0, 753, 819}},
      {"hidden start: kept off every screen, no larger than the work area", {0, 0, 1920, 1080},
       {0, 0, 1920, 1040}, {706, 1119}, {646, 819}, {-32000, -32000, -31294, -30960}, POINT{-32000, -32000}},
  };
  // First case: (1920 - 706) / 2 = 607 and (1080 - 1000) / 2 = 40, so the window spans 607..1313
  // by 40..1040. That already lies inside a work area ending at 1040, so it is left where it is.
  for (const Case& c : cases) {
    EXPECT_EQ(edges(toolkit::first_window(c.monitor, c.work, c.outer, c.min_outer, c.at)), edges(c.want))
        << c.what;
    // Example: 706 x 1119 in a work area 1040 high gives 706 x 1040. When the work area is lower
    // than the minimum, as in 800 x 560, the height is the minimum of 819.
    SIZE size = toolkit::fit_to_work_area(c.outer, c.min_outer, c.work);
    EXPECT_EQ(size.cx, c.want.right - c.want.left) << c.what;
    EXPECT_EQ(size.cy, c.want.bottom - c.want.top) << c.what;
  }
}

// The monitor's DPI becomes 144, by either of Dear ImGui's ways to ask: shcore's
// GetDpiForMonitor (found through GetProcAddress) or, where it takes Windows
// for older than 8.1 (as under Wine here), the screen's LOGPIXELSX. The primary
// monitor becomes 1280 x 1024 with a taskbar below.
const auto g_get_proc_address = as<decltype(&GetProcAddress)>(
    GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcAddress"));
// Like g_get_proc_address, these real functions are looked up in their modules during static
// initialisation, before the test installs any hook, so the replacements can forward to them.
const auto g_get_monitor_info = as<decltype(&GetMonitorInfoW)>(
    GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetMonitorInfoW"));
const auto g_get_device_caps =
    as<decltype(&GetDeviceCaps)>(GetProcAddress(GetModuleHandleW(L"gdi32.dll"), "GetDeviceCaps"));
// A 1280 x 1024 screen whose work area stops 40 pixels short of the bottom, for a taskbar below.
constexpr RECT SMALL_MONITOR{0, 0, 1280, 1024}, SMALL_WORK{0, 0, 1280, 984};

// Replaces GetDpiForMonitor and reports 144 on both axes for any monitor.
HRESULT WINAPI dpi_144(HMONITOR, int, UINT* x, UINT* y) {
  *x = *y = 144;
  return S_OK;
}
FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
  // A name whose value fits in the low 16 bits is an ordinal and not a string, so it is ruled out
  // before strcmp reads it. Only the lookup by the name GetDpiForMonitor is redirected.
  if ((reinterpret_cast<ULONG_PTR>(name) >> 16) != 0 && std::strcmp(name, "GetDpiForMonitor") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(dpi_144));
  return g_get_proc_address(module, name);
}
int WINAPI get_device_caps(HDC dc, int index) {
  // Only the horizontal and vertical pixel densities change. The real function answers every other
  // index.
  return index == LOGPIXELSX || index == LOGPIXELSY ? 144 : g_get_device_caps(dc, index);
}
BOOL WINAPI get_monitor_info(HMONITOR monitor, LPMONITORINFO info) {
  // The real call fills the structure first, so flags and other monitors stay real, and its
  // failure is passed on.
  if (!g_get_monitor_info(monitor, info)) return FALSE;
  if (info->dwFlags & MONITORINFOF_PRIMARY) {
    info->rcMonitor = SMALL_MONITOR;
    info->rcWork = SMALL_WORK;
  }
  return TRUE;
}

// Asks to close on its first frame, so the run ends once the window has been placed.
class ClosingApp : public toolkit::Application {
 public:
  void update(toolkit::Context& ctx) override { ctx.send_close(); }
};

TEST(ToolkitWindowFit, AStartAt144DpiOnASmallScreenKeepsTheWindowInsideTheWorkArea) {
  test::ImportHook dpi("GetProcAddress", reinterpret_cast<void*>(get_proc_address));
  test::ImportHook screen_dpi("GetDeviceCaps", reinterpret_cast<void*>(get_device_caps));
  test::ImportHook monitor("GetMonitorInfoW", reinterpret_cast<void*>(get_monitor_info));
  // Each hook converts to false if it could not be installed, and that stops the test here.
  ASSERT_TRUE(dpi && screen_dpi && monitor);
  float pixels_per_point = 0;
  RECT rect{};
  auto result = toolkit::run({}, [&](const toolkit::ContextRef& ctx) {
    // Read in the creation callback, once the window has its first size and position.
    pixels_per_point = ctx->pixels_per_point();
    GetWindowRect(ctx->window(), &rect);
    return std::make_unique<ClosingApp>();
  });
  ASSERT_TRUE(result) << result.error();
  // 144 / 96 = 1.5. This confirms that the hooked DPI reached the toolkit before the window's size
  // is judged.
  ASSERT_EQ(pixels_per_point, 1.5f) << "the toolkit saw 144 DPI";
  EXPECT_TRUE(rect.left >= SMALL_WORK.left && rect.top >= SMALL_WORK.top &&
              rect.right <= SMALL_WORK.right && rect.bottom <= SMALL_WORK.bottom)
      << "window " << testing::PrintToString(edges(rect)) << " in the work area "
      << testing::PrintToString(edges(SMALL_WORK));
  // The minimum of 520 points is 780 pixels at 1.5, and the outer rectangle adds a frame on top of
  // that.
  EXPECT_GT(rect.bottom - rect.top, 520 * 1.5) << "never below the minimum: " << edges(rect)[0] << ',' << edges(rect)[1] << ' ' << edges(rect)[2] << ',' << edges(rect)[3];
}

}  // namespace
}  // namespace kronvel
