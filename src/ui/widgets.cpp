#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/line_breaks.hpp"
#include "ui/logic.hpp"
#include "ui/palette.hpp"

namespace kronvel {

namespace {

struct Shadow {
  ImVec2 min, max;
  float rounding;
};
std::vector<Shadow> g_shadows;

struct FieldBinding {
  std::string* text;
  std::string (*filter)(std::string_view);
};

// Page Up and Page Down would scroll the panel and take the focus out of the
// field being edited; Dear ImGui leaves them to multi-line fields only.
void keep_page_keys(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveId == id)
    g.ActiveIdUsingKeyInputMask |= (ImU64(1) << ImGuiKey_PageUp) | (ImU64(1) << ImGuiKey_PageDown);
}

int field_callback(ImGuiInputTextCallbackData* data) {
  auto* binding = static_cast<FieldBinding*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    // Room for the byte count Dear ImGui reports; text_field ends the text
    // where the copy that follows ends.
    binding->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = binding->text->data();
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && binding->filter != nullptr) {
    // Filtering inside the field keeps Dear ImGui's own copy of the text in step.
    std::string_view current(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    std::string filtered = binding->filter(current);
    if (filtered != current) {
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, filtered.data(), filtered.data() + filtered.size());
    }
  }
  return 0;
}

// Dear ImGui's text cursor is a 1-pixel line in the text colour that blinks
// 0.8 s on, 0.4 s off. Ours is 2 points of the light accent, 0.5 s on and off:
// Dear ImGui's is kept in its off phase except in frames of user input, when
// ours shows over it. As a Windows caret, it shows only while the window has
// the keyboard focus, and each blink costs one frame at the moment it changes.
constexpr double CURSOR_PHASE = 0.5;
ImGuiID g_cursor_field = 0;  // 0: no cursor shown; the next one starts on
double g_cursor_since = 0;

void hide_toolkit_cursor(ImGuiID id) {
  if (ImGuiInputTextState* state = ImGui::GetInputTextState(id))
    state->CursorAnim = 1.0f - ImGui::GetIO().DeltaTime;  // lands in the off phase
}

void draw_text_cursor(toolkit::Context& ctx, ImGuiID id, ImVec2 frame_min, ImVec2 padding, bool password) {
  ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (state == nullptr || !ctx.window_focused()) {
    g_cursor_field = 0;
    return;
  }
  const double now = ImGui::GetTime();
  if (g_cursor_field != id || state->CursorAnim < 0.5f) {  // newly focused, or typed in
    g_cursor_field = id;
    g_cursor_since = now;
  }
  const double phase = std::fmod(now - g_cursor_since, 2 * CURSOR_PHASE);
  // A millisecond past the change, so that frame surely sees the new phase.
  const double next_change = (phase < CURSOR_PHASE ? CURSOR_PHASE : 2 * CURSOR_PHASE) - phase + 0.001;
  ctx.request_repaint_at(toolkit::Clock::now() + std::chrono::duration_cast<toolkit::Clock::duration>(
                                                     std::chrono::duration<double>(next_change)));
  if (phase >= CURSOR_PHASE) return;
  ImFont* f = ImGui::GetFont();
  float scale = ImGui::GetFontSize() / f->FontSize;
  int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
  float offset = 0;
  for (int i = 0; i < cursor; ++i) {
    ImWchar c = password ? static_cast<ImWchar>('*') : state->TextW[i];
    offset += f->GetCharAdvance(c) * scale;
  }
  ImVec2 pos = ImFloor(ImVec2(frame_min.x + padding.x + offset - state->ScrollX, frame_min.y + padding.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(pos.x, pos.y), ImVec2(pos.x + 2, pos.y + ImGui::GetFontSize()),
                    ImGui::GetColorU32(COLOR_ACCENT_LIGHT));
}

// Dear ImGui takes Escape in a field as "cancel": it puts back the text the
// field had when it got focus. Every keystroke is saved at once, so the text
// to go back to is always the one saved last.
void keep_edits_on_escape(ImGuiID id, const std::string& text) {
  ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (state == nullptr || ImGui::GetActiveID() != id) return;
  state->InitialTextA.resize(static_cast<int>(text.size()) + 1);
  std::memcpy(state->InitialTextA.Data, text.c_str(), text.size() + 1);
}

// The text as the lines it breaks into in the current font, joined by line
// feeds, for Dear ImGui to draw or measure unwrapped: wrap_width < 0 keeps
// the text as it is, 0 wraps at the area's right edge.
std::string laid_out(std::string_view text, float wrap_width) {
  if (wrap_width < 0) return std::string(text);
  if (wrap_width == 0) wrap_width = ImGui::GetCurrentWindow()->WorkRect.Max.x - ImGui::GetCursorScreenPos().x;
  ImFont* f = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  auto measure = [&](std::string_view line) {
    return f->CalcTextSizeA(size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
  };
  std::string out;
  bool first = true;
  for (std::string_view line : break_lines(text, std::max(1.0f, wrap_width), measure)) {
    if (!std::exchange(first, false)) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

bool pointer_over_item() {
  return ImGui::IsItemHovered() && ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void label(std::string_view text, Family family, float size, ImU32 color, float wrap_width) {
  ImGui::PushFont(font(family, size));
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  note_text(ImGui::GetFont(), text);
  const std::string lines = laid_out(text, wrap_width);
  ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

ImVec2 text_size(std::string_view text, Family family, float size, float wrap_width) {
  ImGui::PushFont(font(family, size));
  note_text(ImGui::GetFont(), text);
  const std::string lines = laid_out(text, wrap_width);
  ImVec2 s = ImGui::CalcTextSize(lines.data(), lines.data() + lines.size());
  ImGui::PopFont();
  return s;
}

void item_border(ImU32 idle, float rounding, bool open) {
  ImU32 color = idle;
  if (open || ImGui::IsItemActive())
    color = COLOR_ACCENT;
  else if (ImGui::IsItemHovered())
    color = COLOR_ACCENT_HOVER_BORDER;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                      ImGui::GetColorU32(color), rounding, 0, 1.0f);
}

void caption_text(std::string_view text) { label(text, Family::Proportional, 12.5f, COLOR_TEXT_MUTED); }

RightInset::RightInset(float points) : points_(points) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x -= points_;
  window->ContentRegionRect.Max.x -= points_;
}

RightInset::~RightInset() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x += points_;
  window->ContentRegionRect.Max.x += points_;
}

void draw_card(const char* title, const std::function<void()>& content) {
  constexpr float margin = 18, rounding = 14;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
  float bottom;
  {
    RightInset inset(margin);
    ImGui::BeginGroup();
    // The column spans the whole inner width, whatever its items need.
    ImGui::Dummy(ImVec2(width - 2 * margin, 0));
    add_space(-ImGui::GetStyle().ItemSpacing.y);
    if (title != nullptr) {
      label(title, Family::Semibold, 15, COLOR_TEXT);
      add_space(10);
    }
    content();
    ImGui::EndGroup();
    bottom = ImGui::GetItemRectMax().y;
  }
  const ImVec2 end(start.x + width, bottom + margin);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, end, ImGui::GetColorU32(COLOR_CARD), rounding);
  dl->AddRect(start, end, ImGui::GetColorU32(COLOR_BORDER), rounding, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

bool text_field(toolkit::Context& ctx, const char* id, std::string& text, const TextFieldOptions& options) {
  constexpr float margin_x = 10, margin_y = 7;
  const float font_size = ImGui::GetFontSize();
  const ImVec2 padding(margin_x, std::max(margin_y, (MIN_WIDGET_HEIGHT - font_size) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, COLOR_FIELD);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, COLOR_FIELD);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, COLOR_FIELD);
  if (options.text_color != 0) ImGui::PushStyleColor(ImGuiCol_Text, options.text_color);
  if (options.password) ImGui::PushFont(password_font());
  ImGui::SetNextItemWidth(options.width);
  const ImGuiID item_id = ImGui::GetID(id);
  // The history callback, which does nothing here, is how a single-line field
  // claims Up and Down: a Windows field keeps the caret on those keys.
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackHistory;
  if (options.filter != nullptr) flags |= ImGuiInputTextFlags_CallbackEdit;
  FieldBinding binding{&text, options.filter};
  if (options.password) flags |= ImGuiInputTextFlags_Password;
  hide_toolkit_cursor(item_id);
  keep_edits_on_escape(item_id, text);
  bool changed = ImGui::InputTextWithHint(id, options.hint != nullptr ? options.hint : "", text.data(),
                                          text.capacity() + 1, flags, field_callback, &binding);
  // Dear ImGui's byte count can be more than the text it copies (it was once
  // so for every character it could not hold): the terminator never stays.
  if (changed) text.resize(std::strlen(text.c_str()));
  keep_page_keys(item_id);
  note_text(ImGui::GetFont(), text);
  const ImVec2 frame_min = ImGui::GetItemRectMin();
  const bool active = ImGui::IsItemActive();
  // The field keeps its scroll from the last visit; a text that changed
  // since would show scrolled out of sight until the cursor moved.
  if (ImGui::IsItemActivated())
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(item_id)) state->CursorFollow = true;
  if (active) draw_text_cursor(ctx, item_id, frame_min, padding, options.password);
  if (options.password) ImGui::PopFont();
  if (options.text_color != 0) ImGui::PopStyleColor();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);
  ImU32 border = COLOR_BORDER;
  if (active)
    border = COLOR_ACCENT_LIGHT;
  else if (ImGui::IsItemHovered())
    border = COLOR_ACCENT_HOVER_BORDER;
  ImGui::GetWindowDrawList()->AddRect(frame_min, ImGui::GetItemRectMax(), ImGui::GetColorU32(border), 8.0f,
                                      0, 1.0f);
  return changed;
}

void toggle_row(toolkit::Context& ctx, std::string_view title, std::string_view description, bool& value) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  // The texts wrap before the switch, so a long description never runs under it.
  const float text_width = std::max(1.0f, width - SWITCH_WIDTH - spacing);
  const ImVec2 title_size = text_size(title, Family::Proportional, 14, text_width);
  const ImVec2 description_size = text_size(description, Family::Proportional, 12, text_width);
  const float text_height = title_size.y + spacing_y + description_size.y;
  const float row_height = std::max({MIN_WIDGET_HEIGHT, text_height, SWITCH_HEIGHT});

  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (row_height - text_height) / 2));
  ImGui::BeginGroup();
  label(title, Family::Proportional, 14, COLOR_TEXT, text_width);
  label(description, Family::Proportional, 12, COLOR_TEXT_MUTED, text_width);
  ImGui::EndGroup();

  const ImVec2 track_min(origin.x + width - SWITCH_WIDTH, origin.y + (row_height - SWITCH_HEIGHT) / 2);
  const ImVec2 track_max(track_min.x + SWITCH_WIDTH, track_min.y + SWITCH_HEIGHT);
  ImGui::SetCursorScreenPos(track_min);
  ImGui::PushID(title.data(), title.data() + title.size());
  const ImGuiID id = ImGui::GetID("##switch");
  const ImGuiID moved_id = ImGui::GetID("##switch_moved");
  const bool was = value;
  if (ImGui::InvisibleButton("##switch", ImVec2(SWITCH_WIDTH, SWITCH_HEIGHT))) value = !value;
  const bool hovered = pointer_over_item();
  ImGui::RenderNavHighlight(ImRect(track_min, track_max), id);
  ImGui::PopID();

  // The linear position lives in Dear ImGui's storage under the switch's id;
  // a switch seen for the first time starts at rest.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float x = storage->GetFloat(id, -1.0f);
  if (x < 0) x = value ? 1.0f : 0.0f;
  // A moving switch asks for frames, so the time since the last frame,
  // however long, belongs to its run. A switch at rest waits without frames:
  // the delta of the frame that starts a run spans an idle pause and does not count.
  const int frame = ImGui::GetFrameCount();
  if (storage->GetInt(moved_id, -1) == frame - 1) x = step_switch_position(x, was, ImGui::GetIO().DeltaTime);
  if (x != (value ? 1.0f : 0.0f)) {
    storage->SetInt(moved_id, frame);
    ctx.request_repaint();
  }
  storage->SetFloat(id, x);
  const float t = ease_switch(x, value);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(track_min, track_max, ImGui::GetColorU32(switch_track_color(t)), SWITCH_HEIGHT / 2);
  const ImVec2 knob(switch_knob_x(track_min.x, track_max.x, t), (track_min.y + track_max.y) / 2);
  dl->AddCircleFilled(knob, 8.0f, ImGui::GetColorU32(COLOR_WHITE), 24);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, row_height));
}

void status_line(ImU32 color, std::string_view text) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  constexpr float cell_w = 8, cell_h = 14;
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x - cell_w - spacing);
  const ImVec2 size = text_size(text, Family::Proportional, 13, wrap);
  const float row_height = std::max({MIN_WIDGET_HEIGHT, size.y, cell_h});
  ImGui::GetWindowDrawList()->AddCircleFilled(
      ImVec2(origin.x + cell_w / 2, origin.y + row_height / 2), 4.0f, ImGui::GetColorU32(color), 16);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + cell_w + spacing, origin.y + (row_height - size.y) / 2));
  label(text, Family::Proportional, 13, color, wrap);
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(cell_w + spacing + size.x, row_height));
}

void status_pill(ImU32 color, std::string_view text, float row_top, float row_height) {
  const ImVec2 size_text = text_size(text, Family::Proportional, 12.5f);
  const float width = pill_width(size_text.x);
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImVec2 min(right - width, row_top + (row_height - PILL_HEIGHT) / 2);
  const ImVec2 max(right, min.y + PILL_HEIGHT);
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(width, PILL_HEIGHT));  // senses hovering only
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, ImGui::GetColorU32(unpremultiply(pill_fill_premultiplied(color))),
                    PILL_HEIGHT / 2);
  const float cy = (min.y + max.y) / 2;
  dl->AddCircleFilled(ImVec2(min.x + 13.5f, cy), 3.5f, ImGui::GetColorU32(color), 16);
  dl->AddText(font(Family::Proportional, 12.5f), 12.5f, ImVec2(min.x + 23, cy - size_text.y / 2),
              ImGui::GetColorU32(color), text.data(), text.data() + text.size());
}

void spinner(toolkit::Context& ctx, float size, ImU32 color) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(origin.x + size / 2, origin.y + size / 2);
  const float radius = size / 2 - 2;
  const double time = ImGui::GetTime();
  const float start = static_cast<float>(time * 2 * IM_PI);
  const float end = start + static_cast<float>(240.0 * IM_PI / 180.0 * std::sin(time));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  constexpr int points = 20;
  for (int i = 0; i <= points; ++i) {
    float a = start + (end - start) * static_cast<float>(i) / points;
    dl->PathLineTo(ImVec2(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)));
  }
  dl->PathStroke(ImGui::GetColorU32(color), 0, 3.0f);
  ctx.request_repaint();
}

void popup_shadow(ImVec2 min, ImVec2 max, float rounding) { g_shadows.push_back({min, max, rounding}); }

void tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  note_text(ImGui::GetFont(), text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!window->Hidden) popup_shadow(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y), ImGui::GetStyle().PopupRounding);
  ImGui::EndTooltip();
}

// Popups and tooltips lie above every normal window; a transparent window of
// its own, above the panel, carries their shadows.
void flush_popup_shadows() {
  // Made every frame, so the window exists before the first popup opens and stays below it.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::Begin("##popup_shadows", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Black at alpha 96, offset (6, 10), blurred over 8 points: layers that
  // together reach the full alpha inside and fade out across the blur.
  constexpr int layers = 8;
  constexpr float blur = 8;
  const float layer_alpha = 1.0f - std::pow(1.0f - 96.0f / 255.0f, 1.0f / layers);
  const ImU32 color = IM_COL32(0, 0, 0, static_cast<int>(std::lround(layer_alpha * 255)));
  for (const Shadow& s : g_shadows) {
    for (int i = 0; i < layers; ++i) {
      float e = blur / 2 - blur * (static_cast<float>(i) + 0.5f) / layers;
      ImVec2 min(s.min.x + 6 - e, s.min.y + 10 - e), max(s.max.x + 6 + e, s.max.y + 10 + e);
      dl->AddRectFilled(min, max, color, std::max(0.0f, s.rounding + e));
    }
  }
  ImGui::End();
  g_shadows.clear();
}

}  // namespace kronvel
