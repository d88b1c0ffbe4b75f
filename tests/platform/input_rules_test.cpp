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

// Keypad Enter at an index of its own, as the backends of later Dear ImGui
// versions put it, so that each Enter is tried by itself.
constexpr int KEYPAD_ENTER = VK_RETURN + 256;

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
    io.KeyMap[ImGuiKey_KeyPadEnter] = KEYPAD_ENTER;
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
      if (each_frame) each_frame();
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
  // The Tab move under way chose this item: it lands there in the next frame.
  bool tab_lands_on(ImGuiID id) const {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) == 0) return false;
    for (const ImGuiNavItemData* item : {&g.NavTabbingResultFirst, &g.NavMoveResultLocal, &g.NavMoveResultOther})
      if (item->ID == id) return true;
    return false;
  }

  std::function<void()> draw;
  std::function<void()> each_frame;  // before each frame, as input arrives
  std::map<std::string, ImGuiID> ids;
};

// A button at the top that goes away when clicked; the item below it then
// moves up under the pointer. The second press comes at once, or about 0.4 s
// after the first: slower than Dear ImGui's own 0.3 s, within the system's
// double-click time (0.5 s unless the user set another).
TEST_F(InputRules, SecondPressOfADoubleClickActsOnlyOnWhatTheFirstActedOn) {
  ASSERT_GE(GetDoubleClickTime(), 450u) << "a double-click time this short cannot be told from Dear ImGui's own";
  struct Case {
    const char* name;
    bool field_below;
    float pause;  // between the first click's release and the second press
  };
  for (const Case c : {Case{"a button below", false, 0}, Case{"a text field below", true, 0},
                       Case{"a button below, 0.4 s later", false, 0.33f}}) {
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
    if (c.pause > 0) frame(c.pause);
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

// Two clicks as quick as a double click and as close: on one item they are
// two clicks on it. A first press beside the item, on the panel, made nothing
// active: the second, on the item, is a click of its own.
TEST_F(InputRules, QuickClicksCountUnlessTheFirstActedOnAnotherItem) {
  int presses = 0;
  draw = [&] {
    if (ImGui::Button("switch", ImVec2(200, 30))) ++presses;  // from (8, 8), inside the window's padding
  };
  struct Case {
    const char* name;
    ImVec2 first, second;
    int presses;
  };
  for (const Case c : {Case{"both on the switch", {100, 20}, {101, 21}, 2},
                       Case{"the first 3 points left of it", {5, 20}, {10, 20}, 1}}) {
    SCOPED_TRACE(c.name);
    presses = 0;
    frame(1.0f);  // no run of clicks from the case before
    click(c.first);
    click(c.second);
    EXPECT_EQ(presses, c.presses);
  }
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
  for (const int enter : {VK_RETURN, KEYPAD_ENTER}) {
    SCOPED_TRACE(enter == VK_RETURN ? "Enter" : "keypad Enter");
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
    key(enter);
    EXPECT_EQ(active(), 0u) << "Enter did not end the edit, or started it again";
    EXPECT_EQ(focus(), ids["field"]);

    key(VK_TAB, true);  // the button
    key(enter);
    EXPECT_EQ(presses, 1);
  }
}

// Dear ImGui queues the activation of a text field as a Tab move lands on
// it, disabled or not. The disabled field is active in no frame and takes
// none of the characters typed meanwhile: when the walk goes past it, when
// another key move in the frame it lands ends the walk there, and when Space
// or Enter follow.
TEST_F(InputRules, DisabledFieldIsActiveInNoFrame) {
  struct Case {
    const char* name;
    int key_as_it_lands;  // 0: none
  };
  for (const Case c : {Case{"the walk goes past it", 0}, Case{"Down in the frame it lands", VK_DOWN}}) {
    SCOPED_TRACE(c.name);
    char text[32] = "";
    bool field_active = false;
    draw = [&] {
      ImGui::PushID(c.name);
      ImGui::Button("first", ImVec2(100, 30));
      ImGui::BeginDisabled();
      ImGui::SetNextItemWidth(200);
      ImGui::InputText("##field", text, sizeof text);
      remember("field");
      field_active = field_active || ImGui::IsItemActive();
      ImGui::EndDisabled();
      ImGui::PopID();
    };
    frame(1.0f);            // no run of clicks from the case before
    click(ImVec2(50, 20));  // the focus on the button
    each_frame = [&] {
      ImGuiIO& io = ImGui::GetIO();
      io.AddInputCharacter('x');
      if (c.key_as_it_lands != 0) io.KeysDown[c.key_as_it_lands] = tab_lands_on(ids["field"]);
    };
    key(VK_TAB);
    key(VK_SPACE);
    key(VK_RETURN);
    each_frame = nullptr;
    EXPECT_FALSE(field_active);
    EXPECT_STREQ(text, "");
  }
}

// Autopaste off dims the field id; a Tab walk goes past it, and autopaste is
// switched on again: a click on the field edits it.
TEST_F(InputRules, AFieldTheWalkWentPastWhileDisabledIsEditedOnceEnabled) {
  char text[32] = "";
  bool disabled = true;
  ImVec2 field_centre;
  draw = [&] {
    ImGui::Button("first", ImVec2(100, 30));
    ImGui::BeginDisabled(disabled);
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##field", text, sizeof text);
    remember("field");
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    field_centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImGui::EndDisabled();
    ImGui::Button("last", ImVec2(100, 30));
    remember("last");
  };
  frame();
  click(ImVec2(50, 20));  // the focus on the first button
  key(VK_TAB);
  ASSERT_EQ(focus(), ids["last"]) << "the walk went past the dimmed field";

  disabled = false;
  frame();
  click(field_centre);
  EXPECT_EQ(active(), ids["field"]) << "the field enabled again is not being edited after a click";
  ImGui::GetIO().AddInputCharacter('k');
  frame();
  EXPECT_STREQ(text, "k");
}

}  // namespace
}  // namespace kronvel::toolkit
