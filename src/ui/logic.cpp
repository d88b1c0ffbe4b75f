/*
 * Pure helpers that turn plain values into what the window's widgets draw: the switch's animation,
 * the status pill's fill, the typed port, and the line under the large timecode. None of them
 * keeps state between calls. A switch frame calls them in order: step_switch_position advances the
 * linear position, ease_switch shapes it, and the eased value feeds both switch_track_color and
 * switch_knob_x. The port text is filtered while typing with filter_port_text and checked with
 * parse_port_text, which is stricter.
 */
#include "ui/logic.hpp"

#include <algorithm>
#include <cmath>

#include "ui/palette.hpp"

namespace kronvel {

namespace {

// Matches the characters std::isspace accepts in the C locale, without depending on the current
// locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

float step_switch_position(float x, bool on, float dt) {
  // With dt = 0.05 the step is 0.25, so four such frames carry the switch across; the min and max
  // stop it exactly at 1 or 0.
  float step = dt / SWITCH_ANIMATION_TIME;
  return on ? std::min(1.0f, x + step) : std::max(0.0f, x - step);
}

float ease_switch(float x, bool on) {
  x = std::clamp(x, 0.0f, 1.0f);
  if (on) {
    // Both curves map 0 to 0 and 1 to 1. At x = 0.5 the on curve gives 1 - 0.125 = 0.875 and the
    // off curve gives 0.125, so each direction starts fast.
    float r = 1 - x;
    return 1 - r * r * r;
  }
  return x * x * x;
}

ImU32 switch_track_color(float t) {
  // The clamp keeps a t outside 0..1 from wrapping in the unsigned cast; at t = 1 the channels
  // reach 45+79, 47+45 and 64+191.
  auto channel = [t](float base, float span) {
    return static_cast<unsigned>(std::clamp(base + span * t, 0.0f, 255.0f));
  };
  return IM_COL32(channel(45, 79), channel(47, 45), channel(64, 191), 255);
}

float switch_knob_x(float left, float right, float t) {
  // Linear between the two inset centres: on the 40-wide track with an inset of 11, the knob's
  // centre travels 18 points.
  return (1 - t) * (left + SWITCH_KNOB_INSET) + t * (right - SWITCH_KNOB_INSET);
}

float pill_width(float text_width) { return text_width + PILL_EXTRA_WIDTH; }

ImU32 pill_fill_premultiplied(ImU32 color) {
  auto scaled = [color](int shift) {
    // 255 * 0.14 = 35.7 rounds to 36, so a full channel ends up equal to the alpha of 36, as
    // premultiplication requires.
    float c = static_cast<float>((color >> shift) & 0xFF) * 0.14f;
    return static_cast<unsigned>(std::clamp(std::lround(c), 0L, 255L));
  };
  return IM_COL32(scaled(IM_COL32_R_SHIFT), scaled(IM_COL32_G_SHIFT), scaled(IM_COL32_B_SHIFT), 36);
}

ImU32 unpremultiply(ImU32 color) {
  unsigned a = (color >> IM_COL32_A_SHIFT) & 0xFF;
  // A fully transparent colour has no channels to recover, and the zero check also avoids dividing
  // by zero.
  if (a == 0) return 0;
  auto channel = [&](int shift) {
    unsigned c = (color >> shift) & 0xFF;
    // This is a rounded division. For 13 at alpha 36 it gives (3315 + 18) / 36 = 92. The min caps
    // the result when a channel exceeds the alpha.
    return std::min(255u, (c * 255 + a / 2) / a);
  };
  return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), a);
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // The plus is only stripped after trimming, and only one of them, so "+" alone becomes empty and
  // "++80" keeps a non-digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // The check after every digit stops long inputs before value can grow past 655359. Leading
    // zeros keep value at 0 and pass, so "00080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  // "0" and "000" are no port.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string filter_port_text(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  // The kept five digits can still exceed 65535, as in "99999". parse_port_text rejects such text.
  if (digits.size() > 5) digits.resize(5);
  return digits;
}

StatusText last_result_status(const LastResult& result, const std::string& last_time,
                              const std::string& hotkey_label) {
  if (const auto* done = std::get_if<last_result::Done>(&result)) {
    if (done->pasted) return {"Вставлено в поле на сайте в " + last_time, COLOR_SUCCESS};
    return {"Скопировано в " + last_time, COLOR_SUCCESS};
  }
  if (const auto* failed = std::get_if<last_result::Failed>(&result)) {
    // A failure's colour follows its kind: a warning or an error.
    ImU32 color = failed->kind == ToastKind::Warning ? COLOR_WARNING : COLOR_ERROR;
    return {last_time + " · " + failed->message, color};
  }
  // Any result that is neither done nor failed shows the hint with the hotkey.
  return {"Нажмите " + hotkey_label + " во время стрима", COLOR_TEXT_MUTED};
}

std::string timecode_placeholder(bool with_ms) { return with_ms ? "--:--:--.---" : "--:--:--"; }

const std::string* done_timecode(const LastResult& result) {
  const auto* done = std::get_if<last_result::Done>(&result);
  // The pointer points into result and stays valid only while result keeps the same alternative.
  return done != nullptr ? &done->timecode : nullptr;
}

}  // namespace kronvel
