/*
 * Draws the OBS card's three rows: host and port side by side, the password with its eye button,
 * and the connection test with its spinner or result line. The port text is re-checked every frame
 * to colour it red when invalid, and it is filtered to digits while typing. The test moves
 * app.conn_test to Running and starts a detached worker with the saved, not edited, settings.
 * conn_test_line turns a finished state into text and colour. Each row places its parts by screen
 * position, then returns to the row's origin and reserves its height with a Dummy.
 */
#include <imgui.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "action/action.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

namespace {

// Two quadratic curves run from 9 points left to 9 points right of the centre, bulging 10 points
// up and down, with a pupil in the middle. A masked field adds a slash across the eye.
void draw_eye(ImVec2 c, bool masked, ImU32 color) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float stroke = 1.6f;
  dl->PathLineTo(ImVec2(c.x - 9, c.y));
  dl->PathBezierQuadraticCurveTo(ImVec2(c.x, c.y - 10), ImVec2(c.x + 9, c.y), 16);
  dl->PathStroke(color, 0, stroke);
  dl->PathLineTo(ImVec2(c.x - 9, c.y));
  dl->PathBezierQuadraticCurveTo(ImVec2(c.x, c.y + 10), ImVec2(c.x + 9, c.y), 16);
  dl->PathStroke(color, 0, stroke);
  dl->AddCircleFilled(c, 2.6f, color, 12);
  if (masked) dl->AddLine(ImVec2(c.x - 7.5f, c.y + 7), ImVec2(c.x + 7.5f, c.y - 7), color, stroke);
}

}  // namespace

void draw_obs_address(toolkit::Context& ctx, std::string& host, std::string& port_text, float width) {
  // The host field is width - 110 wide. The port group starts one item spacing after it, on the
  // same y, and takes whatever is left of the row.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  caption_text("Адрес");
  text_field(ctx, "##host", host, {.width = width - 110});
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 110 + spacing, origin.y));
  ImGui::BeginGroup();
  caption_text("Порт");
  // Checks the text from before this frame's edit, so the colour can lag a keystroke by one frame.
  const bool valid = parse_port_text(port_text).has_value();
  text_field(ctx, "##port", port_text,
             {.width = ImGui::GetContentRegionAvail().x,
              .text_color = valid ? 0u : COLOR_ERROR,
              .filter = filter_port_text});
  ImGui::EndGroup();
}

void draw_password_field(toolkit::Context& ctx, std::string& password, bool& show_password) {
  constexpr float row_height = 31;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // 44 points are kept for the 38-wide eye button and its gap. The field is moved down to sit
  // centred in the 31-point row.
  const float field_width = ImGui::GetContentRegionAvail().x - 44;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (row_height - MIN_WIDGET_HEIGHT) / 2));
  text_field(ctx, "##password", password, {.width = field_width, .hint = "не задан", .password = !show_password});

  // Captured before a click can flip show_password, so the icon and tooltip match the field drawn
  // above. A toggle shows on the next frame.
  const bool masked = !show_password;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + field_width + spacing, origin.y));
  const bool clicked = ImGui::Button("##eye", ImVec2(38, row_height));
  const bool hovered = ImGui::IsItemHovered();
  // The hand cursor needs the pointer inside the button's rectangle, not just Dear ImGui's hover
  // state.
  const bool pointed = pointer_over_item();
  item_border(COLOR_BORDER, 8);
  const ImVec2 centre((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
  draw_eye(centre, masked, ImGui::GetColorU32(hovered ? COLOR_TEXT : COLOR_TEXT_MUTED));
  if (pointed) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (hovered) tooltip(masked ? "Показать пароль" : "Скрыть пароль");
  if (clicked) show_password = !show_password;
}

std::optional<ConnTestLine> conn_test_line(const ConnTest& state) {
  const auto* finished = std::get_if<conn_test::Finished>(&state);
  if (finished == nullptr) return std::nullopt;
  // An error is capitalised, drawn in the error colour and marked to wrap. Without an output
  // timecode, a running stream shows "?".
  if (!finished->result) return ConnTestLine{capitalize_first(finished->result.error()), COLOR_ERROR, true};
  const StreamStatus& status = *finished->result;
  if (!status.output_active) return ConnTestLine{"Подключено · стрим не идёт", COLOR_WARNING, false};
  std::string shown = status.output_timecode ? cut_millis(*status.output_timecode) : "?";
  return ConnTestLine{"Подключено · стрим идёт (" + shown + ")", COLOR_SUCCESS, false};
}

void draw_connection_test(App& app, toolkit::Context& ctx) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const bool running = std::holds_alternative<conn_test::Running>(app.conn_test);
  ImGui::BeginDisabled(running);
  const bool clicked = ImGui::Button("Проверить соединение", ImVec2(0, MIN_WIDGET_HEIGHT));
  item_border(COLOR_BORDER, 8);
  ImGui::EndDisabled();
  // The state becomes Running before the thread starts, which disables the button from the next
  // frame. std::thread copies the saved host, port and password, so later edits cannot reach the
  // worker.
  if (clicked && !running) {
    app.conn_test = conn_test::Running{};
    const Config& saved = app.saved_config;
    try {
      std::thread(connection_test_worker, app.shared->tx, saved.host, saved.port, saved.password,
                  ctx.shared_from_this())
          .detach();
    } catch (const std::system_error&) {
      // std::thread throws std::system_error when it cannot start a thread. Going back to Idle
      // keeps the test from spinning forever.
      app.conn_test = conn_test::Idle{};  // no thread: the button stays usable
    }
  }

  // The line is placed by hand beside the button, not on the button's text
  // baseline, so the row stays one button high while its text fits one line.
  const float width = ImGui::GetContentRegionAvail().x;
  // The last item is still the button, because item_border and EndDisabled add no item. The line
  // starts 6 points past the usual spacing.
  const float line_x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + 6;
  float row_height = MIN_WIDGET_HEIGHT;
  ImGui::SetCursorScreenPos(ImVec2(line_x, origin.y));
  ImGui::BeginGroup();
  if (std::holds_alternative<conn_test::Running>(app.conn_test)) {
    spinner(ctx, MIN_WIDGET_HEIGHT, COLOR_TEXT);
  } else if (auto line = conn_test_line(app.conn_test)) {
    if (line->is_error) {
      // A single-line error shorter than the button is centred on it. A taller one starts at the
      // row's top and makes the row taller.
      const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
      const float height = text_size(line->text, Family::Proportional, 13, wrap).y;
      if (height < MIN_WIDGET_HEIGHT) ImGui::SetCursorScreenPos(ImVec2(line_x, origin.y + (MIN_WIDGET_HEIGHT - height) / 2));
      label(line->text, Family::Proportional, 13, line->color, wrap);
    } else {
      status_line(line->color, line->text);
    }
  }
  ImGui::EndGroup();
  // The row is as tall as the button or the result group, whichever is taller.
  row_height = std::max(row_height, ImGui::GetItemRectMax().y - origin.y);
  // Going back to the origin and adding a Dummy of the full width moves the next item below the
  // whole row, whatever was placed by hand.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, row_height));
}

}  // namespace kronvel
