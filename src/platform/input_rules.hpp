// Clicks and keys as Windows has them, where Dear ImGui goes its own way:
// - the second press of a double click (or any later press of a quick run)
//   acts only on the item the run's first press made active; landing on
//   another one (the first click changed the layout under the pointer) it
//   does nothing; a run whose first press fell beside every item has
//   nothing to aim at, and the next press starts a new one;
// - Enter and keypad Enter activate the focused item as Space does;
// - Tab and Shift+Tab go through every item that takes the keyboard focus, in
//   the order the items are laid out, wrapping at the ends; Dear ImGui's own
//   Tab stops only at text fields; a disabled item the walk goes past is
//   never made active, not even for the frame the walk rests on it.
// The shell calls these around each frame; they read and steer Dear ImGui's
// own state.
#pragma once

namespace kronvel::toolkit::input_rules {

// After the backends' NewFrame, before ImGui::NewFrame().
void before_new_frame();
// Right after ImGui::NewFrame().
void after_new_frame();
// After the application has drawn the frame, before ImGui::Render(). True
// when a focus move waits for the next frame.
bool after_update();

}  // namespace kronvel::toolkit::input_rules
