// What a long host costs (not a test):
//   wine bench_long_text.exe [FRAME_HOST_BYTES] [FRAMES] [TOAST_HOST_PIECES] [PRESSES] [PIECE]
// - one frame of the main panel (Dear ImGui without a window, as the widget
//   tests draw it) with the host in its field and the connection error that
//   quotes it under the last timecode;
// - a press until the error's toast shows, with its size, the host PIECE
//   (by default "ł") repeated, and nothing listening on its port.
// winsock2.h (through the ports) must come before windows.h.
#include "support/ports.hpp"
#include "support/repeated.hpp"

#include <windows.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "action/action.hpp"
#include "obs/obs_exchange.hpp"
#include "platform/text.hpp"
#include "toast/toast.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"
#include "ui/ui.hpp"

using namespace kronvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void frames(std::size_t host_bytes, int count) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(460, 720);
  const FontDefinitions definitions = program_font_definitions("Z:\\no-such-folder\\");
  build_fonts(definitions, 1.0f);
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  apply_style(ImGui::GetStyle());
  auto ctx = std::make_shared<toolkit::Context>();

  auto [tx, rx] = WorkerChannel::make();
  App app;
  app.shared = std::make_shared<Shared>(std::move(tx), Config{});
  app.edited_config.host = std::string(host_bytes, 'a');
  app.port_text = std::to_string(app.saved_config.port);
  app.last_result =
      last_result::Failed{ToastKind::Error, capitalize_first(connection_error(app.edited_config.host, 4455))};
  app.last_time = "14:05:09";

  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    draw_main_panel(app, *ctx);
    ImGui::Render();
    ms.push_back(ms_since(start));
  }
  ImGui::DestroyContext();
  std::printf("frame, host of %zu bytes: median %.1f ms over %d frames (first %.1f ms)\n", host_bytes,
              median(ms), count, ms.front());
}

HWND shown_toast() {
  HWND toast = FindWindowW(L"KronvelToast", nullptr);
  return toast != nullptr && IsWindowVisible(toast) ? toast : nullptr;
}

void press_to_toast(const std::string& piece, std::size_t pieces, int presses) {
  test::ClosedPort closed;
  auto [tx, rx] = WorkerChannel::make();
  Config config;
  config.host = test::repeated(piece, pieces);
  config.port = closed.port();
  config.autopaste = false;
  auto shared = std::make_shared<Shared>(std::move(tx), config);
  auto ctx = std::make_shared<toolkit::Context>();
  std::vector<double> ms;
  RECT rect{};
  for (int i = 0; i < presses; ++i) {
    while (shown_toast() != nullptr) std::this_thread::sleep_for(5ms);  // the last one has faded out
    const auto start = Clock::now();
    trigger_action(shared, ctx);
    HWND toast = nullptr;
    while ((toast = shown_toast()) == nullptr && Clock::now() - start < 120s) std::this_thread::sleep_for(1ms);
    if (toast == nullptr) {
      std::printf("press %d: no toast within 120 s\n", i + 1);
      return;
    }
    ms.push_back(ms_since(start));
    GetWindowRect(toast, &rect);
    while (shared->busy) std::this_thread::sleep_for(1ms);
    PostMessageW(toast, WM_CLOSE, 0, 0);
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST), &monitor);
  std::printf("press -> toast, host of %zu x \"%s\": median %.0f ms over %d presses; toast %ld x %ld at (%ld, %ld), "
              "work area %ld x %ld\n",
              pieces, piece.c_str(), median(ms), presses, rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top,
              monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t host_bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256 * 1024;
  const int count = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::size_t pieces = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 128000;
  const int presses = argc > 4 ? std::atoi(argv[4]) : 3;
  // In UTF-8, whatever the code page.
  int wargc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  const std::string piece = wargc > 5 ? narrow(wargv[5]) : "ł";
  if (count > 0) frames(host_bytes, count);
  if (presses > 0) press_to_toast(piece, pieces, presses);
  return 0;
}
