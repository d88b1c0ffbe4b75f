// The shell's click and key rules in a Dear ImGui context without a window:
// frames run as the shell runs them, keys and the pointer go in through the
// IO record as the Win32 backend puts them there.
#include <gtest/gtest.h>

#include <windows.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/input_rules.hpp"

namespace kronvel::toolkit {
namespace {

class InputRules : public testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 400);
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Tab] = VK_TAB;
    io.KeyMap[ImGuiKey_Enter] = VK_RETURN;
    io.KeyMap[ImGuiKey_KeyPadEnter] = VK_RETURN;
    io.KeyMap[ImGuiKey_Space] = VK_SPACE;
    io.KeyMap[ImGuiKey_Escape] = VK_ESCAPE;
    io.KeyMap[ImGuiKey_DownArrow] = VK_DOWN;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One frame as the shell runs it, then the frames it asks for.
  void frame(float dt = 1.0f / 60) {
    bool more = true;
    for (int i = 0; more && i < 10; ++i) {
      ImGuiIO& io = ImGui::GetIO();
      io.DeltaTime = dt;
      std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);  // the backend's NewFrame
      input_rules::before_new_frame();
      ImGui::NewFrame();
      input_rules::after_new_frame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
      draw();
      ImGui::End();
      more = input_rules::after_update();
      ImGui::Render();
    }
  }
  void key(int vk, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.KeysDown[vk] = true;
    frame();
    io.KeysDown[vk] = false;
    frame();
    io.KeyShift = false;
    frame();
  }
  void press(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    frame();
    ImGui::GetIO().MouseDown[0] = true;
    frame();
  }
  void release() {
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    frame();
  }
  void click(ImVec2 at) {
    press(at);
    release();
  }

  // Items record their ids by name as they are drawn.
  void remember(const std::string& name) { ids[name] = ImGui::GetItemID(); }
  ImGuiID focus() const { return ImGui::GetCurrentContext()->NavId; }
  ImGuiID active() const { return ImGui::GetActiveID(); }
  bool list_open() const { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }
  bool focus_frame_shown() const { return !ImGui::GetCurrentContext()->NavDisableHighlight; }

  std::function<void()> draw;
  std::map<std::string, ImGuiID> ids;
};

// A button at the top that goes away when clicked; the item below it then
// moves up under the pointer.
TEST_F(InputRules, SecondPressOfADoubleClickActsOnlyOnWhatTheFirstActedOn) {
  struct Case {
    const char* name;
    bool field_below;
  };
  for (const Case c : {Case{"a button below", false}, Case{"a text field below", true}}) {
    SCOPED_TRACE(c.name);
    bool cleared = false;
    int below_presses = 0;
    char text[32] = "";
    draw = [&] {
      ImGui::PushID(c.name);
      if (!cleared) {
        if (ImGui::Button("Очистить", ImVec2(200, 30))) cleared = true;
        remember("clear");
      }
      if (c.field_below) {
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##below", text, sizeof text);
      } else if (ImGui::Button("below", ImVec2(200, 30))) {
        ++below_presses;
      }
      remember("below");
      ImGui::PopID();
    };
    const ImVec2 at(100, 20);  // inside the top button
    frame(1.0f);               // no run of clicks from the case before
    click(at);
    ASSERT_TRUE(cleared);
    press(at);  // the second press of the double click, now over the item below
    EXPECT_EQ(active(), 0u) << "the item below took the second press";
    release();
    EXPECT_EQ(below_presses, 0);
    EXPECT_EQ(active(), 0u);
    EXPECT_EQ(focus(), ids["clear"]) << "the keyboard focus left the item the double click was aimed at";

    // Once the double-click time is over, a click is a click again.
    frame(1.0f);
    click(at);
    if (c.field_below)
      EXPECT_EQ(active(), ids["below"]);
    else
      EXPECT_EQ(below_presses, 1);
  }
}

TEST_F(InputRules, DoubleClickOnOneItemIsTwoClicksOnIt) {
  int presses = 0;
  draw = [&] {
    if (ImGui::Button("switch", ImVec2(200, 30))) ++presses;
  };
  frame();
  click(ImVec2(100, 20));
  click(ImVec2(101, 21));
  EXPECT_EQ(presses, 2);
}

// Text field, button, a disabled button, a list, a button: every item that
// takes the focus is a stop, in drawing order, round and round.
TEST_F(InputRules, TabAndShiftTabStopAtEveryItemThatTakesTheFocus) {
  char text[32] = "";
  int key_index = 0;
  draw = [&] {
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##address", text, sizeof text);
    remember("address");
    ImGui::Button("eye");
    remember("eye");
    ImGui::BeginDisabled();
    ImGui::Button("test");
    ImGui::EndDisabled();
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##key", std::to_string(key_index).c_str())) {
      for (int i = 0; i < 3; ++i)
        if (ImGui::Selectable(std::to_string(i).c_str(), i == key_index)) key_index = i;
      ImGui::EndCombo();
    }
    remember("key");
    ImGui::Button("chip");
    remember("chip");
  };
  frame();
  click(ImVec2(60, 18));  // into the address field
  ASSERT_EQ(active(), ids["address"]);

  struct Step {
    bool shift;
    const char* lands_on;
  };
  const Step walk[] = {
      {false, "eye"},      // leaves the field being edited
      {false, "key"},      // past the disabled button
      {false, "chip"},
      {false, "address"},  // round to the first
      {true, "chip"},      // and back round to the last
      {true, "key"},
      {true, "eye"},       // past the disabled button
      {true, "address"},
  };
  for (const Step& step : walk) {
    key(VK_TAB, step.shift);
    SCOPED_TRACE(std::string(step.shift ? "Shift+Tab to " : "Tab to ") + step.lands_on);
    EXPECT_EQ(focus(), ids[step.lands_on]);
    if (std::string(step.lands_on) == "address") {
      EXPECT_EQ(active(), ids["address"]) << "a field reached by Tab is not being edited";
    } else {
      EXPECT_EQ(active(), 0u);
      EXPECT_TRUE(focus_frame_shown());
    }
  }

  // Tab in the open list closes it, as Escape does, and goes on.
  key(VK_TAB, true);  // the chip
  key(VK_TAB, true);  // the list
  key(VK_SPACE);
  ASSERT_TRUE(list_open());
  key(VK_TAB);
  EXPECT_FALSE(list_open());
  EXPECT_EQ(focus(), ids["chip"]);
  EXPECT_EQ(key_index, 0);
}

TEST_F(InputRules, TabFromAnItemThatWentAwayGoesToTheFirst) {
  bool shown = true;
  draw = [&] {
    ImGui::Button("first");
    remember("first");
    if (shown) ImGui::Button("gone");
    ImGui::Button("last");
  };
  frame();
  key(VK_TAB);
  key(VK_TAB);
  ASSERT_NE(focus(), ids["first"]);
  shown = false;
  frame();
  key(VK_TAB);
  EXPECT_EQ(focus(), ids["first"]);
}

TEST_F(InputRules, EnterActivatesAsSpaceDoesButNeverRestartsTheEditItEnds) {
  char text[32] = "";
  int presses = 0;
  draw = [&] {
    if (ImGui::Button("main")) ++presses;
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##field", text, sizeof text);
    remember("field");
  };
  frame();  // the window opens with the focus on its first item
  key(VK_TAB);  // into the field, being edited
  ASSERT_EQ(active(), ids["field"]);
  key(VK_RETURN);
  EXPECT_EQ(active(), 0u) << "Enter did not end the edit, or started it again";
  EXPECT_EQ(focus(), ids["field"]);

  key(VK_TAB, true);  // the button
  key(VK_RETURN);
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace kronvel::toolkit
