// The window's style: one dark record for both themes.
#pragma once
#include <imgui.h>

namespace kronvel {

// Colours, strokes, radii and spacing of the window.
void apply_style(ImGuiStyle& style);

}  // namespace kronvel
