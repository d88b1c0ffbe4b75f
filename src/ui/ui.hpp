// Everything drawn inside the main window.
#pragma once
#include "main/app_state.hpp"
#include "platform/toolkit.hpp"

namespace kronvel {

// Fonts (Segoe UI faces, the embedded default) and the style of both themes.
void setup_fonts_and_style(toolkit::Context& ctx);
// The window's content, inside the shell's central panel and scroll area.
void draw_main_panel(App& app, toolkit::Context& ctx);

}  // namespace kronvel
