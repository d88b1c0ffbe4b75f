// The window's content, top to bottom, every frame.
#include <imgui.h>

#include "action/action.hpp"
#include "action/hotkey.hpp"
#include "autostart/autostart.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/ui.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

namespace {

// A wrap width of 0 makes the label wrap at the area's right edge.
void error_line(const std::string& text) { label(text, Family::Proportional, 13, COLOR_ERROR, 0); }

void centred_label(std::string_view text, Family family, float size, ImU32 color) {
  const float width = text_size(text, family, size).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // Shifts the cursor by half the leftover width. The max keeps a label wider than the area at the
  // left edge instead of shifting it left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
  label(text, family, size, color);
}

void draw_last_timecode(App& app, toolkit::Context& ctx, const std::string& hotkey) {
  label("ПОСЛЕДНИЙ ТАЙМ-КОД", Family::Proportional, 11.5f, COLOR_TEXT_MUTED);
  add_space(4);
  // A done result shows its timecode in the text colour. Otherwise the placeholder is drawn in the
  // border colour, shaped by the saved with_ms setting rather than the edited one.
  if (const std::string* timecode = done_timecode(app.last_result))
    label(*timecode, Family::Bold, 48, COLOR_TEXT);
  else
    label(timecode_placeholder(app.saved_config.with_ms), Family::Bold, 48, COLOR_BORDER);
  add_space(2);
  StatusText status = last_result_status(app.last_result, app.last_time, hotkey);
  status_line(status.color, status.text);
  add_space(14);

  // busy is read once, so within this frame the button's label, fill, disabled state and click
  // check all agree.
  const bool busy = app.shared->busy.load();
  const ImU32 fill = busy ? COLOR_ACCENT_LIGHT : COLOR_ACCENT;
  // Each push here is matched below: one font, four colours and one style var. item_border runs
  // right after Button, so it outlines the button.
  ImGui::PushFont(font(Family::Semibold, 15));
  ImGui::PushStyleColor(ImGuiCol_Text, COLOR_WHITE);
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 10.0f);
  ImGui::BeginDisabled(busy);
  const bool clicked =
      ImGui::Button(busy ? "Запрашиваю OBS…" : "Скопировать тайм-код", ImVec2(ImGui::GetContentRegionAvail().x, 42));
  item_border(COLOR_BORDER, 10);
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  // The click only counts when busy was false at the read. shared_from_this requires ctx to
  // already be owned by a std::shared_ptr.
  if (clicked && !busy) trigger_action(app.shared, ctx.shared_from_this());
  add_space(4);
  centred_label("или горячая клавиша  " + hotkey, Family::Proportional, 12, COLOR_TEXT_MUTED);
}

void draw_obs_card(App& app, toolkit::Context& ctx) {
  // Host edits go into edited_config, while the port stays raw text in app.port_text until it
  // parses.
  draw_obs_address(ctx, app.edited_config.host, app.port_text, ImGui::GetContentRegionAvail().x);
  add_space(8);
  caption_text("Пароль WebSocket-сервера");
  draw_password_field(ctx, app.edited_config.password, app.show_password);
  add_space(12);
  draw_connection_test(app, ctx);
}

void draw_autopaste_card(App& app, toolkit::Context& ctx) {
  toggle_row(ctx, "Вставлять в поле сайта",
             "Если в активном окне браузера есть поле — тайм-код сразу вставится в него, иначе просто "
             "скопируется",
             app.edited_config.autopaste);
  add_space(10);
  // Turning autopaste off only greys the field out; its id is kept.
  ImGui::BeginDisabled(!app.edited_config.autopaste);
  caption_text("id поля на странице");
  text_field(ctx, "##field_id", app.edited_config.field_id,
             {.width = ImGui::GetContentRegionAvail().x, .hint = "evidenceDesc"});
  ImGui::EndDisabled();
}

void draw_hotkey_card(App& app, toolkit::Context& ctx) {
  // The editor changes edited_config. The hotkey label in the other cards comes from saved_config.
  Config& cfg = app.edited_config;
  draw_hotkey_editor(cfg.key, cfg.ctrl, cfg.alt, cfg.shift, cfg.win);
  if (app.hotkey_error) {
    add_space(6);
    error_line(*app.hotkey_error);
  }
  add_space(14);
  // The line is drawn straight into the draw list at a half-point offset, so the 1-point stroke
  // covers one pixel row. The Dummy below reserves that row, because a draw-list line does not
  // move the cursor.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + width, at.y + 0.5f),
                                      ImGui::GetColorU32(COLOR_BORDER), 1.0f);
  ImGui::Dummy(ImVec2(width, 1));
  add_space(8);
  toggle_row(ctx, "Миллисекунды", "Копировать тайм-код в виде 01:23:45.678", cfg.with_ms);
  add_space(8);
  toggle_row(ctx, "Сворачивать в трей", "Крестик скрывает окно, хоткей продолжает работать", cfg.close_to_tray);
  add_space(8);
  // The switch flips a copy. app.autostart_enabled changes only when set_autostart succeeds, so
  // after a failure the switch shows the old state again on the next frame, with the error below
  // it.
  bool autostart = app.autostart_enabled;
  toggle_row(ctx, "Запускать вместе с Windows", "Стартует свёрнутым в трей при включении ПК", autostart);
  if (autostart != app.autostart_enabled) {
    if (auto done = set_autostart(autostart); done) {
      app.autostart_enabled = autostart;
      app.autostart_error.reset();
    } else {
      app.autostart_error = "Не удалось изменить автозагрузку: " + done.error();
    }
  }
  if (app.autostart_error) {
    add_space(6);
    error_line(*app.autostart_error);
  }
  // Saving errors are shown at the foot of this card.
  if (app.save_error) {
    add_space(6);
    error_line(*app.save_error);
  }
}

}  // namespace

// Cards are drawn top to bottom with 12 points between them. The hotkey label is built once from
// saved_config and shared by the first card.
void draw_main_panel(App& app, toolkit::Context& ctx) {
  draw_header(app);
  add_space(16);
  const std::string hotkey = hotkey_label(app.saved_config);
  draw_card(nullptr, [&] { draw_last_timecode(app, ctx, hotkey); });
  add_space(12);
  draw_card("Подключение к OBS", [&] { draw_obs_card(app, ctx); });
  add_space(12);
  draw_card("Автовставка на сайт", [&] { draw_autopaste_card(app, ctx); });
  add_space(12);
  draw_card("Горячая клавиша", [&] { draw_hotkey_card(app, ctx); });
  add_space(12);
  // Clicks in the history list are only recorded into requests. The deque changes after the card
  // is done, while nothing iterates it.
  HistoryRequests requests;
  draw_card(nullptr, [&] { draw_history_list(app.history, requests); });
  add_space(12);
  // Adds a zero-size item after the last gap, so the 12 points count toward the scrolled content's
  // height.
  ImGui::Dummy(ImVec2(0, 0));
  apply_history_requests(app.history, requests);
  // Called last, after every tooltip of the frame has queued its shadow.
  flush_popup_shadows();
}

}  // namespace kronvel
