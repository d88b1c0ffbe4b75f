// A focused text field in the real window: its blinking cursor costs a frame
// at each change, and nothing while another window is active.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/toolkit.hpp"
#include "support/own_wakes.hpp"
#include "support/run_in_front.hpp"
#include "support/wait.hpp"
#include "support/watchdog.hpp"
#include "ui/palette.hpp"
#include "ui/ui.hpp"
#include "ui/widgets.hpp"

namespace kronvel {
namespace {

// Whether the last frame drew the light-accent cursor inside the field: the
// field's border shares the colour but lies on its edges.
bool cursor_drawn(const ImDrawList* list, int first_vertex, ImVec2 min, ImVec2 max) {
  const ImU32 color = ImGui::GetColorU32(COLOR_ACCENT_LIGHT);
  for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list->VtxBuffer[i];
    if (v.col == color && v.pos.x > min.x + 9 && v.pos.x < max.x - 9 && v.pos.y > min.y + 4 && v.pos.y < max.y - 4)
      return true;
  }
  return false;
}

// One text field, given the keyboard focus in the first frame; another
// top-level window of the test takes the activation when asked, and gives
// it back.
class FieldApp : public toolkit::Application {
 public:
  std::atomic<int> updates{0};
  std::atomic<bool> field_active{false};
  std::atomic<int> want_other{-1};  // 1: activate the other window; 0: ours again
  std::atomic<int> unfocused_frames_with_cursor{0};
  // 1: the focus left in the last frame; 2: the next frame came at once; 3:
  // it came only when the loop's wait for the cursor's next change ran out.
  std::atomic<int> leave{0};
  std::atomic<int> refocus{0};  // 1: waiting for the first frame focused again; 2: it drew the cursor; 3: it did not
  HWND other = nullptr;

  FieldApp(const toolkit::ContextRef& ctx, const test::OwnWakesOnly& wakes) : wakes_(wakes) {
    setup_fonts_and_style(*ctx);
  }
  ~FieldApp() override {
    if (other != nullptr) DestroyWindow(other);
  }
  void update(toolkit::Context& ctx) override {
    ++updates;
    if (leave == 1) leave = wakes_.deadlines_reached() == deadlines_at_leave_ ? 2 : 3;
    switch (want_other.exchange(-1)) {
      case 1:
        other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SetActiveWindow(other);
        SetFocus(other);
        deadlines_at_leave_ = wakes_.deadlines_reached();
        leave = 1;
        break;
      case 0:
        refocus = 1;
        DestroyWindow(other);
        other = nullptr;
        SetActiveWindow(ctx.window());
        SetFocus(ctx.window());
        break;
      default:
        break;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    if (updates == 1) ImGui::SetKeyboardFocusHere();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int first_vertex = list->VtxBuffer.Size;
    text_field(ctx, "##field", text_, {.width = 300});
    field_active = ImGui::IsItemActive();
    const bool drawn = cursor_drawn(list, first_vertex, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::End();
    if (!ctx.window_focused() && drawn) ++unfocused_frames_with_cursor;
    if (refocus == 1 && ctx.window_focused()) refocus = drawn ? 2 : 3;
  }

 private:
  const test::OwnWakesOnly& wakes_;
  int deadlines_at_leave_ = 0;
  std::string text_ = "kronvel";
};

using test::wait_for;

TEST(TextCursor, BlinksAtTwoFramesASecondAndOnlyInTheActiveWindow) {
  test::Watchdog watchdog(std::chrono::seconds(60), "the caret test's run did not end");
  test::OwnWakesOnly own_wakes;  // the blink's frames come from the program's own wakes
  ASSERT_TRUE(own_wakes);
  std::atomic<FieldApp*> app{nullptr};
  std::atomic<HWND> window{nullptr};
  int active_updates = -1, inactive_updates = -1, unfocused_with_cursor = -1, leave = -1, refocus = -1;
  std::string failed;
  std::thread watcher([&] {
    auto step = [&](const char* what, auto done) {
      if (failed.empty() && !wait_for(done)) failed = what;
    };
    step("the field active", [&] { return app.load() != nullptr && app.load()->field_active.load(); });
    Sleep(500);  // start-up frames
    int before = app.load()->updates.load();
    Sleep(3000);
    active_updates = app.load()->updates.load() - before;
    // In a frame of the cursor's own, so its next change is half a second away.
    app.load()->want_other = 1;
    step("the other window active", [&] { return app.load()->want_other.load() == -1; });
    step("a frame without the focus", [&] { return app.load()->leave.load() >= 2; });
    leave = app.load()->leave.load();
    Sleep(500);  // the frames that the change of focus brings
    before = app.load()->updates.load();
    Sleep(2000);
    inactive_updates = app.load()->updates.load() - before;
    app.load()->want_other = 0;
    PostMessageW(window.load(), toolkit::WM_KRONVEL_REPAINT, 0, 0);
    step("the focus given back", [&] { return app.load()->refocus.load() >= 1; });
    // Its frame comes before the loop can fall asleep without a deadline.
    wait_for([&] { return app.load()->refocus.load() >= 2 || own_wakes.waiting_without_deadline(); });
    unfocused_with_cursor = app.load()->unfocused_frames_with_cursor.load();
    refocus = app.load()->refocus.load();
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
  });
  auto result = test::run_in_front(app, window, [&](const toolkit::ContextRef& ctx) {
    return std::make_unique<FieldApp>(ctx, own_wakes);
  });
  watcher.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(failed, "") << "waited in vain for this";
  EXPECT_GE(active_updates, 4) << "frames in 3 s of a blinking cursor";
  EXPECT_LE(active_updates, 9) << "frames in 3 s of a blinking cursor";
  EXPECT_EQ(inactive_updates, 0) << "frames in 2 s while another window was active";
  EXPECT_EQ(leave, 2) << "the first frame without the focus came at once, not at the cursor's next change";
  EXPECT_EQ(unfocused_with_cursor, 0) << "frames without the focus that drew the cursor";
  EXPECT_EQ(refocus, 2) << "the first frame with the focus back drew the cursor (1: no frame came)";
}

}  // namespace
}  // namespace kronvel
