// Small widgets of the main window, on Dear ImGui.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/toolkit.hpp"
#include "ui/fonts.hpp"

namespace kronvel {

inline constexpr float MIN_WIDGET_HEIGHT = 30;

// N points below the previous item, on top of the item spacing.
void add_space(float points);
// A label of one family, size and colour; wrap_width < 0 keeps one line,
// 0 wraps at the right edge of the area. Lines break at spaces.
void label(std::string_view text, Family family, float size, ImU32 color, float wrap_width = -1);
// Width and height of a text laid out in one font, in the lines label draws.
ImVec2 text_size(std::string_view text, Family family, float size, float wrap_width = -1);

// The pointer is over the last item (Dear ImGui also counts the item with the
// keyboard focus as hovered): the pointing hand goes by this.
bool pointer_over_item();

// A 1-point border around the last item by its state: pressed, hovered or at rest.
void item_border(ImU32 idle, float rounding, bool open = false);

// The small grey caption above a field.
void caption_text(std::string_view text);

// A rounded frame around a column; the content sees the inner area as its whole width.
void draw_card(const char* title, const std::function<void()>& content);

// Shrinks the drawing area on the right for a block, as a frame's margin does.
class RightInset {
 public:
  explicit RightInset(float points);
  ~RightInset();
  RightInset(const RightInset&) = delete;
  RightInset& operator=(const RightInset&) = delete;

 private:
  float points_;
};

struct TextFieldOptions {
  float width = 0;
  const char* hint = nullptr;
  bool password = false;
  ImU32 text_color = 0;  // 0: the style's text colour
  // Applied to the text after every edit, inside the field's own state.
  std::string (*filter)(std::string_view) = nullptr;
};
// A single-line field with the 10 x 7 inner margin; true when the text changed.
bool text_field(toolkit::Context& ctx, const char* id, std::string& text, const TextFieldOptions& options);

// A title with its description on the left, an animated switch at the right.
void toggle_row(toolkit::Context& ctx, std::string_view title, std::string_view description,
                bool& value);
// A dot and a wrapping text in one colour.
void status_line(ImU32 color, std::string_view text);
// The rounded pill with a dot, right-aligned at the row's end in a row of this height.
void status_pill(ImU32 color, std::string_view text, float row_top, float row_height);
// The toolkit-style spinner in a square of this size; keeps frames coming.
void spinner(toolkit::Context& ctx, float size, ImU32 color);

// A soft shadow under a popup or tooltip rectangle, drawn behind it.
void popup_shadow(ImVec2 min, ImVec2 max, float rounding);
// A tooltip with the popup shadow.
void tooltip(std::string_view text);
// Draws the shadows collected this frame; once per frame, after the panel.
void flush_popup_shadows();

}  // namespace kronvel
