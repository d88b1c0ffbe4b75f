#include <imgui.h>

#include <algorithm>

#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

void draw_header(const App& app) {
  constexpr float logo_size = 44, title_size = 21, subtitle_size = 13;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float column_height = title_size + style.ItemSpacing.y + subtitle_size;
  const float row_height = std::max({MIN_WIDGET_HEIGHT, logo_size, column_height, PILL_HEIGHT});

  const ImVec2 logo_min(origin.x, origin.y + (row_height - logo_size) / 2);
  toolkit::add_premultiplied_image(ImGui::GetWindowDrawList(), app.logo, logo_min,
                                   ImVec2(logo_min.x + logo_size, logo_min.y + logo_size));

  ImGui::SetCursorScreenPos(
      ImVec2(origin.x + logo_size + 6 + style.ItemSpacing.x, origin.y + (row_height - column_height) / 2));
  ImGui::BeginGroup();
  label("Kronvel", Family::Semibold, title_size, COLOR_TEXT);
  label("Тайм-код стрима в буфер обмена", Family::Proportional, subtitle_size, COLOR_TEXT_MUTED);
  ImGui::EndGroup();

  ImGui::SetCursorScreenPos(origin);
  const bool registered = app.hotkey.key_code != NO_HOTKEY;
  status_pill(registered ? COLOR_SUCCESS : COLOR_ERROR, registered ? "Активно" : "Хоткей не назначен",
              origin.y, row_height);
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, row_height));
}

}  // namespace kronvel
