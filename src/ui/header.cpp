/*
 * Draws the window's top row: the logo, a column with the title over the subtitle, and a status
 * pill that shows whether a hotkey is registered. The pill is measured first so the text column
 * can wrap before it. The row is as tall as the tallest of the logo, the column, the pill and the
 * minimum widget height. The logo and the column are centred vertically in that row.
 */
#include <imgui.h>

#include <algorithm>

#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

void draw_header(const App& app) {
  constexpr float logo_size = 44, title_size = 21, subtitle_size = 13;
  constexpr const char* title = "Kronvel";
  constexpr const char* subtitle = "Тайм-код стрима в буфер обмена";
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const bool registered = app.hotkey.key_code != NO_HOTKEY;
  const char* pill_text = registered ? "Активно" : "Хоткей не назначен";

  // The column ends an item spacing before the pill; on a narrow window the
  // texts wrap there instead of running under it.
  const float column_x = origin.x + logo_size + 6 + style.ItemSpacing.x;
  // The pill's left edge: the pill is right-aligned in the content region and sized by its
  // 12.5-point text.
  const float pill_left =
      origin.x + ImGui::GetContentRegionAvail().x - pill_width(text_size(pill_text, Family::Proportional, 12.5f).x);
  const float column_width = std::max(1.0f, pill_left - style.ItemSpacing.x - column_x);
  const float title_height = text_size(title, Family::Semibold, title_size, column_width).y;
  const float subtitle_height = text_size(subtitle, Family::Proportional, subtitle_size, column_width).y;
  const float column_height = title_height + style.ItemSpacing.y + subtitle_height;
  // A column that wraps to several lines can grow taller than the 44-point logo; the logo is then
  // centred in the taller row.
  const float row_height = std::max({MIN_WIDGET_HEIGHT, logo_size, column_height, PILL_HEIGHT});

  const ImVec2 logo_min(origin.x, origin.y + (row_height - logo_size) / 2);
  toolkit::add_premultiplied_image(ImGui::GetWindowDrawList(), app.logo, logo_min,
                                   ImVec2(logo_min.x + logo_size, logo_min.y + logo_size));

  ImGui::SetCursorScreenPos(ImVec2(column_x, origin.y + (row_height - column_height) / 2));
  ImGui::BeginGroup();
  label(title, Family::Semibold, title_size, COLOR_TEXT, column_width);
  label(subtitle, Family::Proportional, subtitle_size, COLOR_TEXT_MUTED, column_width);
  ImGui::EndGroup();

  // status_pill is given the row's top and height, so it starts from the row's origin and not from
  // where the group left the cursor.
  ImGui::SetCursorScreenPos(origin);
  status_pill(registered ? COLOR_SUCCESS : COLOR_ERROR, pill_text, origin.y, row_height);
  // The Dummy starts at the row's top, so it reserves exactly row_height, and the next item begins
  // below the whole row.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, row_height));
}

}  // namespace kronvel
