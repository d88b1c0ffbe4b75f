#include "platform/input_rules.hpp"

#include <windows.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kronvel::toolkit::input_rules {

namespace {

// Where the keyboard focus is: what a press that is undone puts back.
struct Focus {
  ImGuiWindow* window = nullptr;
  ImGuiID id = 0;
  ImGuiNavLayer layer = ImGuiNavLayer_Main;
  ImGuiID scope = 0;
  ImRect rect;
  bool highlight_hidden = true;
};

struct State {
  ImGuiID run_target = 0;     // what the first press of the current run of quick clicks made active
  Focus before_press;         // the focus as this frame's press found it
  int tab_direction = 0;      // +1 / -1 while a Tab move waits to land; 0: none
  std::array<ImGuiNavItemData, 3> tab_candidates;  // what the move kept, before a new key move clears it
  std::vector<ImGuiID> tab_skipped;  // items the move went past, so that it ends when none takes the focus
  ImGuiID resting_without_focus = 0;  // a disabled item a Tab move landed on, while the focus is there
};
State g_state;

bool key_down(const ImGuiIO& io, ImGuiKey key) {
  const int index = io.KeyMap[key];
  return index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
}

Focus current_focus(const ImGuiContext& g) {
  Focus f;
  f.window = g.NavWindow;
  f.id = g.NavId;
  f.layer = g.NavLayer;
  f.scope = g.NavFocusScopeId;
  if (g.NavWindow != nullptr) f.rect = g.NavWindow->NavRectRel[g.NavLayer];
  f.highlight_hidden = g.NavDisableHighlight;
  return f;
}

void restore_focus(ImGuiContext& g, const Focus& f) {
  g.NavWindow = f.window;
  if (f.window != nullptr)
    ImGui::SetNavID(f.id, f.layer, f.scope, f.rect);
  else
    g.NavId = 0;
  g.NavDisableHighlight = f.highlight_hidden;
}

// With the focus API flag, Dear ImGui's Tab request takes every item that
// has an id, not only text fields. The direction 0 means "the first item".
void submit_tab(ImGuiContext& g, int direction) {
  ImGui::NavMoveRequestSubmit(ImGuiDir_None, direction < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                              ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  g.NavTabbingDir = direction;
  g.NavTabbingResultFirst.Clear();
  g.NavTabbingCounter = -1;
}

// The item a Tab move landed on this frame, among the candidates it kept.
const ImGuiNavItemData* landed_item(const ImGuiContext& g) {
  for (const ImGuiNavItemData& item : g_state.tab_candidates)
    if (item.ID != 0 && item.ID == g.NavId) return &item;
  return nullptr;
}

bool takes_no_focus(ImGuiItemFlags flags) {
  return (flags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop)) != 0;
}

// A Tab move that landed on an item that takes no focus (a disabled one)
// goes on from it: the move is offered every item, and whether the ones
// after it take the focus is known only once they are drawn.
void go_past_items_without_focus(ImGuiContext& g) {
  const int direction = std::exchange(g_state.tab_direction, 0);
  if (direction == 0) return;
  const ImGuiNavItemData* landed = landed_item(g);
  if (landed == nullptr || !takes_no_focus(landed->InFlags)) return;
  g_state.resting_without_focus = g.NavId;
  if (g.NavMoveSubmitted) return;  // a new key move goes first
  if (std::ranges::find(g_state.tab_skipped, g.NavId) != g_state.tab_skipped.end()) return;  // all the way round
  g_state.tab_skipped.push_back(g.NavId);
  g.NavDisableHighlight = true;  // no focus frame for the one frame it rests there
  submit_tab(g, direction);
  g_state.tab_direction = direction;
}

// Dear ImGui queues the activation of a text field that a Tab move lands
// on, and Space or Enter activate whatever has the focus, disabled or not:
// an item that takes no focus gets neither, for as long as the focus is on it.
void keep_inactive(ImGuiContext& g) {
  const ImGuiID id = g_state.resting_without_focus;
  if (id == 0) return;
  if (g.NavId != id) {
    g_state.resting_without_focus = 0;
    return;
  }
  for (ImGuiID* request : {&g.NavActivateId, &g.NavActivateDownId, &g.NavActivatePressedId, &g.NavActivateInputId})
    if (*request == id) *request = 0;
  if (g.ActiveId == id) ImGui::ClearActiveID();
}

// The request Dear ImGui made for this frame's Tab press, made again to take
// every item. Dear ImGui starts from the first item whenever no item is
// active, also when a button has the focus; the move starts from the focus.
// Tab in an open list closes it, as Escape does, and goes on from the item
// that opened it.
void widen_tab(ImGuiContext& g) {
  if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) == 0) return;
  ImGuiWindow* popup = g.NavWindow;
  if (popup != nullptr && (popup->Flags & ImGuiWindowFlags_Popup) != 0) {
    for (int level = 0; level < g.OpenPopupStack.Size; ++level)
      if (g.OpenPopupStack[level].Window == popup) {
        ImGui::ClosePopupToLevel(level, true);
        break;
      }
    if (g.NavWindow == nullptr || g.NavWindow == popup) {
      ImGui::NavMoveRequestCancel();
      return;
    }
  }
  const int direction = g.IO.KeyShift ? -1 : g.NavId != 0 ? +1 : 0;
  submit_tab(g, direction);
  g_state.tab_direction = direction != 0 ? direction : +1;
  g_state.tab_skipped.clear();
}

// A press that continues a quick run of clicks and made another item active
// than the run's first press did: the first click changed what lies under
// the pointer. The press is undone before its release can act.
void undo_stray_press(ImGuiContext& g) {
  const ImGuiIO& io = g.IO;
  if (!io.MouseClicked[0]) return;
  // A run whose first press made nothing active (it fell beside an item)
  // has nothing to aim at: this press starts a new one, as on Windows.
  if (io.MouseClickedCount[0] <= 1 || g_state.run_target == 0) {
    g_state.run_target = g.ActiveId;
    return;
  }
  if (g.ActiveId == 0 || g.ActiveId == g_state.run_target || !g.ActiveIdIsJustActivated) return;
  ImGui::ClearActiveID();
  restore_focus(g, g_state.before_press);
}

}  // namespace

void before_new_frame() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g_state.tab_direction != 0)
    g_state.tab_candidates = {g.NavTabbingResultFirst, g.NavMoveResultLocal, g.NavMoveResultOther};
  ImGuiIO& io = ImGui::GetIO();
  // The user's own double-click speed, from the mouse settings.
  io.MouseDoubleClickTime = static_cast<float>(GetDoubleClickTime()) / 1000.0f;
  // Dear ImGui maps Enter to "input" only, which text fields alone answer.
  // While a field is being edited, the Enter that ends the edit starts
  // nothing: Dear ImGui activates only when no item is active.
  if (key_down(io, ImGuiKey_Enter) || key_down(io, ImGuiKey_KeyPadEnter))
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void after_new_frame() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.IO.MouseClicked[0]) g_state.before_press = current_focus(g);
  go_past_items_without_focus(g);
  keep_inactive(g);
  widen_tab(g);
}

bool after_update() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  undo_stray_press(g);
  // A Tab forward from an item this frame did not draw (it went away) finds
  // no place to start: it goes to the first item.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0 && g.NavTabbingDir > 0 &&
      g.NavTabbingCounter < 0)
    g.NavTabbingDir = 0;
  return g.NavMoveSubmitted;
}

}  // namespace kronvel::toolkit::input_rules
