/*
 * Builds the window's style from the dark preset, then sets spacing, radii, border sizes and
 * palette colours. The result is copied into the target in a single assignment.
 * setup_fonts_and_style first loads the fonts, then applies this style to the live Dear ImGui
 * style.
 */
#include "ui/style.hpp"

#include "ui/fonts.hpp"
#include "ui/palette.hpp"
#include "ui/ui.hpp"

namespace kronvel {

void apply_style(ImGuiStyle& out) {
  // Starting from a fresh default means nothing from a previous call or theme carries over. The
  // target is only written at the end.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(8, 6);
  style.FramePadding = ImVec2(12, 6);
  style.WindowRounding = 10;
  style.PopupRounding = 10;
  style.ChildRounding = 0;
  style.FrameRounding = 8;
  style.GrabRounding = 8;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 0;  // widgets draw their border by state themselves

  // Palette colours are packed ImU32 values, while style colours are float vectors, so each one is
  // converted.
  auto set = [&](ImGuiCol idx, ImU32 c) { style.Colors[idx] = ImGui::ColorConvertU32ToFloat4(c); };
  set(ImGuiCol_Text, COLOR_TEXT);
  set(ImGuiCol_TextDisabled, IM_COL32(236, 237, 243, 153));  // the text at weak opacity 0.6
  set(ImGuiCol_WindowBg, COLOR_CARD);
  set(ImGuiCol_PopupBg, COLOR_CARD);
  set(ImGuiCol_Border, COLOR_BORDER);
  set(ImGuiCol_FrameBg, COLOR_FIELD);
  set(ImGuiCol_FrameBgHovered, COLOR_HOVER);
  set(ImGuiCol_FrameBgActive, COLOR_HOVER);
  set(ImGuiCol_Button, COLOR_FIELD);
  set(ImGuiCol_ButtonHovered, COLOR_HOVER);
  set(ImGuiCol_ButtonActive, COLOR_HOVER);
  set(ImGuiCol_Header, COLOR_SELECTION);
  set(ImGuiCol_HeaderHovered, COLOR_HOVER);
  set(ImGuiCol_HeaderActive, COLOR_HOVER);
  set(ImGuiCol_TextSelectedBg, COLOR_SELECTION);
  set(ImGuiCol_Separator, COLOR_BORDER);
  set(ImGuiCol_CheckMark, COLOR_ACCENT);
  set(ImGuiCol_NavHighlight, COLOR_ACCENT_LIGHT);
  out = style;
}

void setup_fonts_and_style(toolkit::Context& ctx) {
  // The fonts are set up first, then the style is written into the live context.
  setup_fonts(ctx);
  apply_style(ImGui::GetStyle());
}

}  // namespace kronvel
