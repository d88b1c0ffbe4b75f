// First version of the window's content, until the full main window lands.
#include <imgui.h>

#include "ui/ui.hpp"

namespace kronvel {
void setup_fonts_and_style(toolkit::Context&) { ImGui::StyleColorsDark(); }
void draw_main_panel(App& app, toolkit::Context&) {
  if (auto* done = std::get_if<last_result::Done>(&app.last_result))
    ImGui::TextUnformatted(done->timecode.c_str());
  else if (auto* failed = std::get_if<last_result::Failed>(&app.last_result))
    ImGui::TextUnformatted(failed->message.c_str());
  else
    ImGui::TextUnformatted("--:--:--");
  ImGui::TextUnformatted(app.last_time.c_str());
}
}  // namespace kronvel
