// The pure pieces of the window's widgets: what they draw, from plain data.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_state.hpp"

namespace kronvel {

inline constexpr float SWITCH_WIDTH = 40, SWITCH_HEIGHT = 22, SWITCH_KNOB_INSET = 11;
inline constexpr float SWITCH_ANIMATION_TIME = 0.2f;

// One step of the switch's linear position toward the bool, at one run per 0.2 s.
float step_switch_position(float x, bool on, float dt);
// Cubic ease-out both ways: 1 - (1 - x)^3 while on, x^3 while off.
float ease_switch(float x, bool on);
// #2D2F40 at t = 0 to #7C5CFF at t = 1, each channel truncated.
ImU32 switch_track_color(float t);
// Knob centre between left + 11 and right - 11.
float switch_knob_x(float left, float right, float t);

inline constexpr float PILL_HEIGHT = 26, PILL_EXTRA_WIDTH = 35;
float pill_width(float text_width);
// The pill colour at 14 %, premultiplied: round(channel * 0.14), alpha 36.
ImU32 pill_fill_premultiplied(ImU32 color);
// The same colour with straight alpha, for Dear ImGui's blending.
ImU32 unpremultiply(ImU32 color);

// A port typed by the user: 1..65535 after trimming, at most one leading "+",
// leading zeros allowed; anything else is no port.
std::optional<std::uint16_t> parse_port_text(std::string_view text);
// Digits only, at most 5 of them.
std::string filter_port_text(std::string_view text);

struct StatusText {
  std::string text;
  ImU32 color;
};
// The line under the large timecode.
StatusText last_result_status(const LastResult& result, const std::string& last_time,
                              const std::string& hotkey_label);
// "--:--:--.---" with milliseconds, else "--:--:--".
std::string timecode_placeholder(bool with_ms);
// The large text: the timecode of a done result, else nothing.
const std::string* done_timecode(const LastResult& result);

}  // namespace kronvel
