/*
 * Draws the history panel: a header whose "Очистить" button appears only when there are entries,
 * then one clickable row per entry. Drawing only records clicks, in a bool or in HistoryRequests.
 * apply_history_requests then acts on them: it clears the deque or starts a detached thread that
 * copies a timecode again. The deque is therefore left unchanged while the frame iterates it.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "action/action.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

void draw_history_header(const std::deque<HistoryEntry>& history, bool& clear_requested) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float title_height = text_size("История", Family::Semibold, 15).y;
  // Centres the title vertically in a row of MIN_WIDGET_HEIGHT, the same height as the button
  // beside it.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (MIN_WIDGET_HEIGHT - title_height) / 2));
  label("История", Family::Semibold, 15, COLOR_TEXT);
  if (!history.empty()) {
    // A frameless text button at the row's right end.
    const float button_width = text_size("Очистить", Family::Proportional, 12.5f).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + width - button_width, origin.y));
    ImGui::PushFont(font(Family::Proportional, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, COLOR_TEXT_MUTED);
    // A transparent button colour leaves only the muted text visible until the style's hover and
    // active colours show.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    if (ImGui::Button("Очистить", ImVec2(button_width, MIN_WIDGET_HEIGHT))) clear_requested = true;
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
  }
  // The cursor goes back to the row's origin so the Dummy reserves one full-width row, wherever
  // the label or button left it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, MIN_WIDGET_HEIGHT));
}

void draw_history_row(const HistoryEntry& entry) {
  // Laid out by hand inside the row frame that the caller reserved.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float cy = origin.y + MIN_WIDGET_HEIGHT / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Each text is centred on cy by its own measured height, because the three sizes on one line
  // differ in height.
  auto text_at = [&](float x, std::string_view text, Family family, float size, ImU32 color) {
    const float h = text_size(text, family, size).y;
    dl->AddText(font(family, size), size, ImVec2(x, cy - h / 2), ImGui::GetColorU32(color), text.data(),
                text.data() + text.size());
  };
  text_at(origin.x, entry.timecode, Family::Bold, 16, COLOR_TEXT);
  const float time_width = text_size(entry.time, Family::Proportional, 12.5f).x;
  const float time_x = origin.x + width - time_width;
  text_at(time_x, entry.time, Family::Proportional, 12.5f, COLOR_TEXT_MUTED);
  if (entry.pasted) {
    const float badge_width = text_size("в поле", Family::Proportional, 11.5f).x;
    // The badge ends one item spacing before the right-aligned time.
    text_at(time_x - ImGui::GetStyle().ItemSpacing.x - badge_width, "в поле", Family::Proportional, 11.5f,
            COLOR_SUCCESS);
  }
  ImGui::Dummy(ImVec2(width, MIN_WIDGET_HEIGHT));
}

void draw_history_list(const std::deque<HistoryEntry>& history, HistoryRequests& requests) {
  draw_history_header(history, requests.clear_requested);
  add_space(8);
  if (history.empty()) {
    label("Здесь появятся скопированные тайм-коды", Family::Proportional, 13, COLOR_TEXT_MUTED, 0);
    return;
  }
  constexpr float margin_x = 10, margin_y = 6;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 size(width, MIN_WIDGET_HEIGHT + 2 * margin_y);
    ImGui::PushID(static_cast<int>(i));
    // The invisible button covers the whole frame, margins included, so hover, click and keyboard
    // navigation belong to the entire row. The row's texts are then drawn over it.
    const bool clicked = ImGui::InvisibleButton("##row", size);
    // Hover state is read right after the button, because the Dummy in draw_history_row becomes
    // the last item afterwards.
    const bool hovered = ImGui::IsItemHovered();
    const bool pointed = pointer_over_item();
    ImGui::PopID();
    const ImRect frame(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    // Only the entry at index 0 gets the filled background.
    if (i == 0) ImGui::GetWindowDrawList()->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(COLOR_FIELD), 8.0f);
    ImGui::RenderNavHighlight(frame, ImGui::GetItemID());
    // The position after the button is saved and restored after the row's content, so the next row
    // follows the frame and not the content's Dummy.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin_x, origin.y + margin_y));
    {
      RightInset inset(margin_x);
      draw_history_row(history[i]);
    }
    ImGui::SetCursorScreenPos(after);
    if (pointed) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (hovered) tooltip("Скопировать ещё раз");
    // A click stores the timecode; if two rows were clicked in one frame, the later row's timecode
    // would win.
    if (clicked) requests.copy_again_timecode = history[i].timecode;
  }
}

// Clearing comes first. The timecode is still copied again after a clear, because std::thread
// takes its own copy of the string and does not read the deque.
void apply_history_requests(std::deque<HistoryEntry>& history, const HistoryRequests& requests) {
  if (requests.clear_requested) history.clear();
  if (requests.copy_again_timecode) {
    try {
      std::thread(copy_again_worker, *requests.copy_again_timecode).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the click is dropped, as nothing else can report it.
    }
  }
}

}  // namespace kronvel
