// The window's colours, shared by everything drawn in it.
#pragma once
#include <imgui.h>

namespace kronvel {

inline constexpr ImU32 COLOR_ACCENT = IM_COL32(124, 92, 255, 255);
inline constexpr ImU32 COLOR_ACCENT_LIGHT = IM_COL32(143, 116, 255, 255);
inline constexpr ImU32 COLOR_TEXT = IM_COL32(236, 237, 243, 255);
inline constexpr ImU32 COLOR_TEXT_MUTED = IM_COL32(138, 143, 166, 255);
inline constexpr ImU32 COLOR_PANEL = IM_COL32(18, 19, 26, 255);
inline constexpr ImU32 COLOR_CARD = IM_COL32(27, 28, 38, 255);
inline constexpr ImU32 COLOR_BORDER = IM_COL32(42, 44, 58, 255);
inline constexpr ImU32 COLOR_FIELD = IM_COL32(35, 37, 51, 255);
inline constexpr ImU32 COLOR_HOVER = IM_COL32(45, 47, 64, 255);
inline constexpr ImU32 COLOR_SUCCESS = IM_COL32(61, 220, 151, 255);
inline constexpr ImU32 COLOR_WARNING = IM_COL32(255, 181, 71, 255);
inline constexpr ImU32 COLOR_ERROR = IM_COL32(255, 92, 112, 255);
inline constexpr ImU32 COLOR_WHITE = IM_COL32(255, 255, 255, 255);

// Border of a hovered widget and the selection fill: the accent, translucent.
inline constexpr ImU32 COLOR_ACCENT_HOVER_BORDER = IM_COL32(124, 92, 255, 153);
inline constexpr ImU32 COLOR_SELECTION = IM_COL32(124, 92, 255, 140);

}  // namespace kronvel
