/*
 * Draws the hotkey editor: four modifier chips, a "+" and a drop-down for the key. WrappingRow
 * places them so they flow onto further lines when the window is narrow. Each chip flips its bool
 * when clicked. The drop-down lists HOTKEY_KEYS and writes the chosen name into key. Borders are
 * drawn over the chips and the key button after ImGui has drawn them, coloured by state.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "action/hotkey.hpp"
#include "ui/palette.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kronvel {

namespace {

constexpr float ROW_SPACING = 6;
constexpr float CHIP_TEXT = 13.5f, BUTTON_TEXT = 14, PLUS_TEXT = 16;

// Left-to-right items that continue on the next line when the area ends.
class WrappingRow {
 public:
  // The origin and right edge are captured here, so a WrappingRow must be built where the row
  // starts, and finish must be called after the last place.
  WrappingRow() : origin_(ImGui::GetCursorScreenPos()), x_(origin_.x), y_(origin_.y) {
    right_ = origin_.x + ImGui::GetContentRegionAvail().x;
  }
  // Places the cursor for an item of this width, centred in a 30-point line.
  void place(float width, float height) {
    // Wraps only when the line already has an item, so an item wider than the area still gets its
    // own line. Example: 200 wide with 52-point chips: x runs 0, 58, 116, 174; the fourth chip
    // needs 226 > 200 and moves to the next line.
    if (x_ > origin_.x && x_ + width > right_) {
      x_ = origin_.x;
      y_ += MIN_WIDGET_HEIGHT + ImGui::GetStyle().ItemSpacing.y;
    }
    ImGui::SetCursorScreenPos(ImVec2(x_, y_ + (MIN_WIDGET_HEIGHT - height) / 2));
    x_ += width + ROW_SPACING;
  }
  // The Dummy starts at the last line's top, so what follows begins below the last line.
  void finish() {
    ImGui::SetCursorScreenPos(ImVec2(origin_.x, y_));
    ImGui::Dummy(ImVec2(right_ - origin_.x, MIN_WIDGET_HEIGHT));
  }

 private:
  ImVec2 origin_;
  float x_, y_, right_;
};

float chip_width(const char* text) {
  // Every chip is at least 52 wide, so short names give chips of equal width.
  return std::max(52.0f, text_size(text, Family::Proportional, CHIP_TEXT).x + 2 * ImGui::GetStyle().FramePadding.x);
}

}  // namespace

void modifier_chip(bool& value, const char* text) {
  // The value is read before drawing, so this frame's colours match the state that was drawn; the
  // flip lands after.
  const bool on = value;
  const ImU32 fill = on ? COLOR_ACCENT : COLOR_FIELD;
  ImGui::PushFont(font(Family::Proportional, CHIP_TEXT));
  ImGui::PushStyleColor(ImGuiCol_Text, on ? COLOR_WHITE : COLOR_TEXT_MUTED);
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  // The hovered and active colours equal the fill, so pointing or pressing never changes a chip's
  // look; only on and off do.
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  const bool clicked = ImGui::Button(text, ImVec2(chip_width(text), MIN_WIDGET_HEIGHT));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                      ImGui::GetColorU32(on ? COLOR_ACCENT : COLOR_BORDER), 8.0f, 0, 1.0f);
  if (clicked) value = !on;
}

void draw_key_picker(std::string& key) {
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f));
  for (std::size_t i = 0; i < HOTKEY_KEYS.size(); ++i) {
    const std::string name(HOTKEY_KEYS[i].name);
    const bool selected = key == name;
    ImGui::PushID(static_cast<int>(i));
    if (selected) ImGui::PushStyleColor(ImGuiCol_Text, COLOR_ACCENT_LIGHT);
    // Pitch of one widget height: 24 high plus the 6 of item spacing.
    const bool clicked = ImGui::Selectable(name.c_str(), selected, 0, ImVec2(0, MIN_WIDGET_HEIGHT - 6));
    if (selected) {
      ImGui::PopStyleColor();
      ImGui::SetItemDefaultFocus();  // the keyboard starts on the chosen key
    }
    ImGui::PopID();
    if (clicked && !selected) key = name;
  }
  ImGui::PopStyleVar();
}

void draw_hotkey_editor(std::string& key, bool& ctrl, bool& alt, bool& shift, bool& win) {
  WrappingRow row;
  struct Chip {
    const char* text;
    bool* value;
  };
  for (Chip chip : {Chip{"Ctrl", &ctrl}, Chip{"Alt", &alt}, Chip{"Shift", &shift}, Chip{"Win", &win}}) {
    row.place(chip_width(chip.text), MIN_WIDGET_HEIGHT);
    modifier_chip(*chip.value, chip.text);
  }
  const ImVec2 plus = text_size("+", Family::Proportional, PLUS_TEXT);
  row.place(plus.x, plus.y);
  label("+", Family::Proportional, PLUS_TEXT, COLOR_TEXT_MUTED);

  // The key button: the name as strong text, then the drop-down arrow.
  const float padding_x = ImGui::GetStyle().FramePadding.x;
  const float width =
      std::max(120.0f, text_size(key, Family::Proportional, BUTTON_TEXT).x + 2 * padding_x + MIN_WIDGET_HEIGHT);
  row.place(width, MIN_WIDGET_HEIGHT);
  const ImVec2 frame_min = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID("##hotkey_key");
  // The colours must be pushed before the frame is drawn, but BeginCombo reports the popup only
  // afterwards. So the popup's ID is built here the way Dear ImGui's combo builds it.
  const bool open = ImGui::IsPopupOpen(ImHashStr("##ComboPopup", 0, id), ImGuiPopupFlags_None);
  // With the 30-point line, the vertical padding is (30 - 14) / 2 = 8, which centres the 14-point
  // text.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(padding_x, (MIN_WIDGET_HEIGHT - BUTTON_TEXT) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  if (open) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, COLOR_HOVER);
    ImGui::PushStyleColor(ImGuiCol_Button, COLOR_HOVER);
  }
  ImGui::SetNextItemWidth(width);
  // The popup is as wide as the button and grows up to 320 high, then scrolls.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 320));
  bool hovered = false, active = false;
  if (ImGui::BeginCombo("##hotkey_key", key.c_str())) {
    // The style vars are popped in both branches, so they shape only the combo's frame and not the
    // picker's items.
    ImGui::PopStyleVar(2);
    ImGuiWindow* popup = ImGui::GetCurrentWindow();
    if (!popup->Hidden) popup_shadow(popup->Pos, ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y), ImGui::GetStyle().PopupRounding);
    draw_key_picker(key);
    ImGui::EndCombo();
  } else {
    ImGui::PopStyleVar(2);
    // Hover and active are read only when the combo is closed; while it is open, open sets the
    // border.
    hovered = ImGui::IsItemHovered();
    active = ImGui::IsItemActive();
  }
  if (open) ImGui::PopStyleColor(2);
  // Open or pressed gives the accent border, hover the hover border, otherwise the plain one.
  ImU32 border = open || active ? COLOR_ACCENT : hovered ? COLOR_ACCENT_HOVER_BORDER : COLOR_BORDER;
  ImGui::GetWindowDrawList()->AddRect(frame_min, ImVec2(frame_min.x + width, frame_min.y + MIN_WIDGET_HEIGHT),
                                      ImGui::GetColorU32(border), 8.0f, 0, 1.0f);
  row.finish();
}

}  // namespace kronvel
